#!/usr/bin/env python3
"""Writes the sample board into a directory: a drive C: tree whose hostsys/ holds the board's
sign-up file, its user data report, a candidate file and the letter texts.

The board's files are fixed-width binary records; this listing is the readable source of them.
Run `signupdump` on the written files to see them field by field.

usage: sample_board.py DRIVE_DIR
"""
import os
import sys

# Applicants waiting in the sign-up file (1018-byte records).
APPLICANTS = [
    # user_id, name_line2, address, address_line2, phone, birthday, answers to questions 1-10
    ("MARY JOHNSON", "Mary A. Johnson", "1422 ELM STREET", "SPRINGFIELD, IL 62704",
     "217-555-0143", "04/17/62",
     ["A friend at work", "300 baud Hayes", "Genealogy and recipes", "Yes, evenings",
      "Gardening", "2 hours a week", "No", "GEnie", "Springfield", "Keep it friendly"]),
    ("BOB THE BUILDER", "Robert Keane", "88 OAK LANE", "DECATUR, IL 62521",
     "217-555-8890", "11/02/70",
     ["Saw it in the paper", "2400 baud USR", "Programming in C", "Weekends",
      "Model trains", "Daily", "Yes, sysop of a FidoNet node", "CompuServe", "Decatur",
      "More doors please"]),
    ("SUE ELLEN PARK", "Sue Ellen Park", "1430 ELMWOOD AVE", "SPRINGFIELD, IL 62702",
     "217 555 7734", "09/30/81",
     ["My brother", "9600 baud", "Games", "After school", "Soccer", "A lot", "No",
      "None", "Springfield", "Tradewars!"]),
    ("DAVE W", "David Walters", "7 MAPLE COURT", "PEORIA, IL 61602",
     "309-555-2209", "04/17/62",
     ["Another board's list", "14400 baud", "Ham radio", "Nights", "Fishing",
      "Weekly", "No", "Prodigy", "Peoria", "None"]),
    # Alice Wong again, with slips in her name, phone and birthday: the exact report pairs her
    # only by the address's first three characters; likelydups finds her first.
    ("ALICE WNOG", "Alice Wong", "300 PINE STREET", "URBANA, IL 61801",
     "217-555-7743", "06/05/57",
     ["I was on before", "28800 baud", "Recipes", "Evenings", "Baking", "Weekly", "No",
      "None", "Urbana", "Glad to be back"]),
    ("NEW CALLER", "", "", "", "", "",
     ["", "", "", "", "", "", "", "", "", ""]),
]

# Users already known to the board, as its old user data report prints them (13 lines each).
USERS = [
    # name, name_line2, birthday, address, address_line2, phone
    ("JOHN MILLER", "John T. Miller", "04/17/62", "9 BIRCH ROAD", "CHAMPAIGN, IL 61820",
     "217-555-3311"),
    ("MARGE JOHNSON", "Marjorie Johnson", "02/29/60", "1422 ELM STREET",
     "SPRINGFIELD, IL 62704", "217-555-0143"),
    ("ROBERT KEANE", "Robert Keane", "11/02/70", "88 OAK LANE", "DECATUR, IL 62521",
     "217-555-8890"),
    ("ALICE WONG", "Alice Wong", "06/05/75", "300 PINE ST", "URBANA, IL 61801",
     "217-555-7734"),
]

# Candidates to screen against the index (userid.dup, index records).
CANDIDATES = [
    # Robert again under a new handle: same birthday, phone and address.
    ("BOBBY K", "Robert Keane", "11/02/70", "88 OAK LANE", "DECATUR, IL 62521",
     "217-555-8890"),
    # The same user as in the index: equal names are never reported.
    ("ALICE WONG", "Alice Wong", "06/05/75", "300 PINE ST", "URBANA, IL 61801",
     "217-555-7734"),
    ("JACK MILLER", "Jack Miller", "08/08/88", "9 BIRCHWOOD DR", "CHAMPAIGN, IL 61821",
     "217-555-1234"),
]

BOARD_INF = (
    '"The Prairie Fire BBS"\r\n'
    "P.O. Box 1187\r\n"
    '"Springfield, IL 62705   (217) 555-0100 data"\r\n'
    '"Hank Ostrowski, Sysop"\r\n'
)

LETTER_TXT = (
    "Thank you for signing up on our board. Your application has been\r\n"
    "reviewed and your account is now open with full access to the message\r\n"
    "bases, the file areas and the door games.\r\n"
    "\r\n"
    "Please read the bulletins and the board rules when you first log on.\r\n"
)

LETTER2_TXT = (
    "Use this password the next time you call, then change it from the\r\n"
    "user settings menu.\r\n"
)


def pad(text, width):
    data = text.encode("latin-1")[:width]
    return data + b" " * (width - len(data))


def signup_record(number, a):
    user_id, name2, address, address2, phone, birthday, answers = a
    head = b"" if user_id == "NEW CALLER" else str(number).encode()
    record = bytearray(b" " * 1018)

    def put(offset, width, text):
        record[offset:offset + width] = pad(text, width) if isinstance(text, str) else text

    put(0, 9, pad(head.decode(), 9))
    put(18, 29, user_id)
    put(47, 29, name2)
    put(105, 29, address)
    put(134, 29, address2)
    put(192, 15, phone)
    put(216, 8, birthday)
    for q, answer in enumerate(answers):
        put(225 + 79 * q, 79, answer)
    return bytes(record)


def phone4(phone):
    trailing = len(phone) - len(phone.rstrip(b" "))
    start = 11 - min(trailing, 8)
    return phone[start:start + 4]


def index_record(u):
    name, name2, birthday, address, address2, phone = u
    p = pad(phone, 15)
    return (pad(name, 29) + pad(name2, 29) + pad(birthday, 8) + pad(address, 29) +
            pad(address2, 29) + p + phone4(p))


def userdat_block(number, u):
    name, name2, birthday, address, address2, phone = u
    lines = [
        "User Name: " + name,
        "Real Name: " + name2,
        f"{'Security : 20':<40}{'Birthday:':<12}" + birthday,
        "Address  : " + address,
        "City/St  : " + address2,
        f"Calls    : {12 * number + 5}",
        "Home Phone  : " + phone,
        "Data Phone  : " + phone,
        "First Call : 03/11/93",
        "Last Call  : 12/20/93",
        "Uploads    : 3",
        "Downloads  : 41",
        "-" * 60,
    ]
    return "".join(line + "\r\n" for line in lines)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    hostsys = os.path.join(sys.argv[1], "hostsys")
    os.makedirs(hostsys, exist_ok=True)

    def write(name, data):
        with open(os.path.join(hostsys, name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("latin-1"))

    write("BBSSUP.TXT", b"".join(signup_record(i + 1, a) for i, a in enumerate(APPLICANTS)))
    report = "".join(userdat_block(i + 1, u) for i, u in enumerate(USERS))
    write("USERDAT.RPT", report + f"Total Users: {len(USERS)}\r\n")
    write("userid.dup", b"".join(index_record(c) for c in CANDIDATES))
    write("board.inf", BOARD_INF)
    write("letter.txt", LETTER_TXT)
    write("letter2.txt", LETTER2_TXT)


if __name__ == "__main__":
    main()
