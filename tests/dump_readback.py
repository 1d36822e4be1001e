#!/usr/bin/env python3
"""Reads signupdump's CSV and JSON Lines back with Python's csv and json modules and compares
them with the records of the file they were made from, decoded with Python's own cp437 codec.

usage: dump_readback.py RECORD_FILE RECORD_LENGTH FIELDS CSV_FILE JSON_FILE
FIELDS: name:offset:width,... in file order. Prints each difference; exits 1 on any.
"""
import csv
import io
import json
import sys


def expected_records(path, length, fields):
    data = open(path, "rb").read()
    for start in range(0, len(data), length):
        record = data[start:start + length]
        whole = len(record) == length
        record += b"\0" * (length - len(record))
        texts = {name.replace("[", "_").replace("]", ""): record[offset:offset + width].decode("cp437").rstrip(" \0")
                 for name, offset, width in fields}
        yield texts, whole


def main():
    path, length, field_list, csv_path, json_path = sys.argv[1:]
    fields = [(f.split(":")[0], int(f.split(":")[1]), int(f.split(":")[2]))
              for f in field_list.split(",")]
    names = [name.replace("[", "_").replace("]", "") for name, _, _ in fields]
    records = list(expected_records(path, int(length), fields))
    problems = []

    raw = open(csv_path, "rb").read()
    if not raw.startswith((",".join(["record"] + names) + ",short\r\n").encode()):
        problems.append("CSV: the header row is not record, the fields' names and short, "
                        "ended by CR LF")
    if raw and not raw.endswith(b"\r\n"):
        problems.append("CSV: the last row does not end in CR LF")
    with open(csv_path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, strict=True))
    # Python quotes exactly the fields that hold a quote, a comma, a CR or an LF, too.
    again = io.StringIO()
    csv.writer(again, lineterminator="\r\n").writerows(rows)
    if again.getvalue().encode() != raw:
        problems.append("CSV: quoted otherwise than RFC 4180 asks (a quote, comma, CR or LF)")
    if len(rows) != len(records) + 1:
        problems.append(f"CSV: {len(rows) - 1} rows for {len(records)} records")
    for number, (row, (texts, whole)) in enumerate(zip(rows[1:], records), 1):
        want = [str(number)] + [texts[name] for name in names] + ["false" if whole else "true"]
        if row != want:
            problems.append(f"CSV record {number}: {row!r}, want {want!r}")

    with open(json_path, "rb") as f:
        lines = f.read().split(b"\n")
    if lines[-1] != b"":
        problems.append("JSON: the last line does not end in LF")
    objects = [json.loads(line.decode("utf-8")) for line in lines[:-1]]
    if len(objects) != len(records):
        problems.append(f"JSON: {len(objects)} objects for {len(records)} records")
    for number, (got, (texts, whole)) in enumerate(zip(objects, records), 1):
        want = dict(record=number, **texts, short=not whole)
        if list(got) != ["record"] + names + ["short"] or got != want:
            problems.append(f"JSON record {number}: {got!r}, want {want!r}")

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
