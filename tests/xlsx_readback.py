#!/usr/bin/env python3
"""Reads a workbook that signupdump --xlsx wrote back with openpyxl and compares it with the
records of the file it was made from, decoded with Python's own cp437 codec.

usage: xlsx_readback.py RECORD_FILE RECORD_LENGTH FIELDS XLSX_FILE
FIELDS: name:offset:width,... in file order. Prints each difference; exits 1 on any.
"""
import re
import sys

import openpyxl

# The workbook format's escape for a character its XML cannot hold, undone as spreadsheets
# undo it; openpyxl hands the cell's text over as stored.
ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def unescaped(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def main():
    path, length, field_list, xlsx_path = sys.argv[1:]
    length = int(length)
    fields = [(f.split(":")[0].replace("[", "_").replace("]", ""), int(f.split(":")[1]),
               int(f.split(":")[2])) for f in field_list.split(",")]
    data = open(path, "rb").read()
    sheet = openpyxl.load_workbook(xlsx_path).worksheets[0]
    rows = list(sheet.iter_rows())
    problems = []
    header = [cell.value for cell in rows[0]]
    if header != ["record"] + [name for name, _, _ in fields] + ["short"]:
        problems.append(f"header {header!r}")
    if sheet.freeze_panes != "A2":
        problems.append(f"the header row is not frozen ({sheet.freeze_panes!r})")
    for (name, _, width), letter in zip(fields, (c.column_letter for c in rows[0][1:])):
        if sheet.column_dimensions[letter].width < min(width, 80):
            problems.append(f"column {name} is {sheet.column_dimensions[letter].width} wide")
    records = [data[i:i + length] for i in range(0, len(data), length)]
    if len(rows) - 1 != len(records):
        problems.append(f"{len(rows) - 1} rows for {len(records)} records")
    for number, (row, record) in enumerate(zip(rows[1:], records), 1):
        whole = len(record) == length
        record += b"\0" * (length - len(record))
        if row[0].value != number or row[-1].value is not (not whole):
            problems.append(f"row {number}: record {row[0].value!r}, short {row[-1].value!r}")
        for (name, offset, width), cell in zip(fields, row[1:-1]):
            want = record[offset:offset + width].decode("cp437").rstrip(" \0")
            got = unescaped(cell.value) if cell.value is not None else ""
            if cell.value is not None and cell.data_type != "s":
                problems.append(f"row {number} {name}: a {cell.data_type} cell, not text")
            if got != want:
                problems.append(f"row {number} {name}: {got!r}, want {want!r}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
