// gen: writes a board's worth of made-up sign-up and index data for the benchmarks.
//
// Every record is built from its own generator, seeded from the run's seed, its file and its
// record number, so the output depends on the seed and the sizes alone and an index user can be
// rebuilt anywhere (a candidate that copies index user j simply builds user j again).

#include "records.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace signupkit;

namespace {

constexpr std::string_view help_text =
    R"(usage: gen --out DIR [--seed S] [--signups N] [--index M] [--candidates K]
           [--distinct] [--planted P]

Writes deterministic board data into DIR (created when missing); the same seed and sizes give
the same bytes on every machine:

  DIR/hostsys/BBSSUP.TXT  N sign-up records of 1018 bytes
  DIR/userid.dta          M index records of 143 bytes (phone4 by the phone4 rule)
  DIR/USERDAT.RPT         the same M users as a user data report: 13-line blocks, CR LF, then
                          a line "Total users listed: M"; importing it gives DIR/userid.dta
  DIR/userid.dup          K candidate index records
  DIR/board.inf           the four letterhead lines
  DIR/letter.txt          welcome letter body
  DIR/letter2.txt         second body of the password letter

Options:
  --out DIR         output directory (required)
  --seed S          seed, an unsigned 64-bit number (default 1)
  --signups N       sign-up records (default 1000)
  --index M         index users (default 10000)
  --candidates K    candidate records in userid.dup (default: N)
  --distinct        data for growth checks: almost no screening hits (below)
  --planted P       planted matches in --distinct mode (default 10)
  --help            this text

Realistic data (the default): upper-case user ids from common first and last names, addresses
that begin with a house number, "CITY, ST 12345" lines, phones like "555-123-4567" padded with
blanks, birthdays MM/DD/YY over a century, short answers to the ten questions. One sign-up in
20 and one candidate in 20 copy an index user's birthday, phone and address under another name;
one candidate in 100 is an index user again under the same name.

--distinct: birthday, phone4 and the first four characters of the address are each distinct
over all records of the three record files, so the screening programs find nothing but the P
planted matches; a MM/DD/YY date or a phone4 of digits has far too few values for that, so
these keys are codes instead of real values:
  birthday  "XX/XX/XX", six letters or digits
  phone     "555-123-XXXX": the phone4 is four letters or digits
  address   "XXXX ELM ST": the first character is a letter in index records and a digit 1-9 in
            sign-up and candidate records, so the first three characters of a sign-up address
            never equal those of an index address either
Planted match k (k = 0 .. P-1) is index user j = k*M/P (address code "0", two more characters
and "0", used by no other record) copied, under another name, into sign-up k*N/P and
candidate k*K/P: each planted pair agrees on all three keys and no other pair on any key.
Limits: N+M+K <= 14776336, N+K <= 419904, P <= N, K, M and 1296. Boards of more than
1679616 records in all (36^4) take the phone4 codes in base 62 (0-9, A-Z, a-z) instead.
)";

// splitmix64: small, fast and the same everywhere (unlike the standard distributions).
constexpr std::uint64_t mix64(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

class Rng {
public:
    explicit Rng(std::uint64_t state) : m_state(state) {}
    std::uint64_t next() { return mix64(m_state += 0x9e3779b97f4a7c15ULL); }
    /// A value in [0, n), n below 2^32.
    std::uint32_t below(std::uint32_t n) {
        return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
    }
    std::uint32_t between(std::uint32_t low, std::uint32_t high) {
        return low + below(high - low + 1);
    }
    bool percent(std::uint32_t p) { return below(100) < p; }
    template <std::size_t N> std::string_view pick(const std::array<std::string_view, N>& list) {
        return list[below(static_cast<std::uint32_t>(N))];
    }

private:
    std::uint64_t m_state;
};

enum class Stream : std::uint64_t { Signup = 1, Index, Candidate, Report };

Rng record_rng(std::uint64_t seed, Stream stream, std::uint64_t record) {
    return Rng(mix64(seed + mix64((static_cast<std::uint64_t>(stream) << 56) ^ mix64(record))));
}

// A short text built in place; longer than any field, so truncation happens in assign().
class Text {
public:
    Text& add(std::string_view s) {
        std::size_t n = std::min(s.size(), sizeof(m_bytes) - m_size);
        std::memcpy(m_bytes + m_size, s.data(), n);
        m_size += n;
        return *this;
    }
    Text& add(char c) { return add(std::string_view(&c, 1)); }
    /// Decimal, at least `width` digits, zero-filled.
    Text& number(std::uint64_t value, int width = 1) {
        char digits[20];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        for (auto n = end - digits; n < width; ++n)
            add('0');
        return add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    /// `width` base-36 digits (0-9, A-Z) of value, most significant first.
    Text& base36(std::uint64_t value, int width) { return digits(value, width, 36); }
    /// `width` digits of value in base 36 or 62 (0-9, A-Z, a-z), most significant first.
    Text& digits(std::uint64_t value, int width, unsigned base) {
        char out[16];
        for (int i = width - 1; i >= 0; --i, value /= base)
            out[i] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"[value % base];
        return add(std::string_view(out, static_cast<std::size_t>(width)));
    }
    void pad_to_column(std::size_t column) {
        while (m_size + 1 < column && m_size < sizeof(m_bytes))
            m_bytes[m_size++] = ' ';
    }
    std::string_view view() const { return {m_bytes, m_size}; }
    void clear() { m_size = 0; }

private:
    char m_bytes[240];
    std::size_t m_size = 0;
};

// ---- word lists ---------------------------------------------------------------------------

constexpr std::array<std::string_view, 64> first_names = {
    "JAMES",    "JOHN",     "ROBERT",   "MICHAEL",  "WILLIAM", "DAVID",    "RICHARD", "JOSEPH",
    "THOMAS",   "CHARLES",  "DANIEL",   "MATTHEW",  "ANTHONY", "MARK",     "DONALD",  "STEVEN",
    "PAUL",     "ANDREW",   "JOSHUA",   "KENNETH",  "KEVIN",   "BRIAN",    "GEORGE",  "EDWARD",
    "RONALD",   "TIMOTHY",  "JASON",    "JEFFREY",  "GARY",    "ERIC",     "LARRY",   "SCOTT",
    "MARY",     "PATRICIA", "JENNIFER", "LINDA",    "BARBARA", "SUSAN",    "JESSICA", "SARAH",
    "KAREN",    "LISA",     "NANCY",    "BETTY",    "SANDRA",  "MARGARET", "ASHLEY",  "DOROTHY",
    "KIMBERLY", "EMILY",    "DONNA",    "MICHELLE", "CAROL",   "AMANDA",   "MELISSA", "DEBORAH",
    "LAURA",    "SHARON",   "CYNTHIA",  "KATHLEEN", "AMY",     "ANGELA",   "HELEN",   "BRENDA"};

constexpr std::array<std::string_view, 80> last_names = {
    "SMITH",    "JOHNSON",   "WILLIAMS",  "BROWN",     "JONES",    "GARCIA",   "MILLER",
    "DAVIS",    "RODRIGUEZ", "MARTINEZ",  "HERNANDEZ", "LOPEZ",    "GONZALEZ", "WILSON",
    "ANDERSON", "THOMAS",    "TAYLOR",    "MOORE",     "JACKSON",  "MARTIN",   "LEE",
    "PEREZ",    "THOMPSON",  "WHITE",     "HARRIS",    "SANCHEZ",  "CLARK",    "RAMIREZ",
    "LEWIS",    "ROBINSON",  "WALKER",    "YOUNG",     "ALLEN",    "KING",     "WRIGHT",
    "SCOTT",    "TORRES",    "NGUYEN",    "HILL",      "FLORES",   "GREEN",    "ADAMS",
    "NELSON",   "BAKER",     "HALL",      "RIVERA",    "CAMPBELL", "MITCHELL", "CARTER",
    "ROBERTS",  "GOMEZ",     "PHILLIPS",  "EVANS",     "TURNER",   "DIAZ",     "PARKER",
    "CRUZ",     "EDWARDS",   "COLLINS",   "REYES",     "STEWART",  "MORRIS",   "MORALES",
    "MURPHY",   "COOK",      "ROGERS",    "GUTIERREZ", "ORTIZ",    "MORGAN",   "COOPER",
    "PETERSON", "BAILEY",    "REED",      "KELLY",     "HOWARD",   "RAMOS",    "KIM",
    "COX",      "WARD",      "RICHARDSON"};

constexpr std::array<std::string_view, 40> street_names = {
    "MAIN",    "OAK",      "PINE",      "MAPLE",  "CEDAR",    "ELM",     "WASHINGTON", "LAKE",
    "HILL",    "PARK",     "WALNUT",    "SPRING", "NORTH",    "RIDGE",   "CHURCH",     "WILLOW",
    "MILL",    "LINCOLN",  "JEFFERSON", "SUNSET", "HIGHLAND", "JACKSON", "CHERRY",     "FRANKLIN",
    "MADISON", "LOCUST",   "CHESTNUT",  "FOREST", "MEADOW",   "DOGWOOD", "HICKORY",    "BIRCH",
    "ASPEN",   "SYCAMORE", "RIVER",     "VALLEY", "COLLEGE",  "CENTER",  "BROADWAY",   "MARKET"};

constexpr std::array<std::string_view, 10> street_suffixes = {"ST", "AVE",  "RD",  "DR", "LN",
                                                              "CT", "BLVD", "WAY", "PL", "CIR"};

constexpr std::array<std::string_view, 4> directions = {"N ", "S ", "E ", "W "};

struct City {
    std::string_view name;
    std::string_view state;
    std::uint32_t zip; // first zip code of the town
};

constexpr std::array<City, 32> cities = {{
    {"SPRINGFIELD", "IL", 62701}, {"COLUMBUS", "OH", 43201},   {"AUSTIN", "TX", 78701},
    {"DENVER", "CO", 80201},      {"PORTLAND", "OR", 97201},   {"MADISON", "WI", 53701},
    {"RALEIGH", "NC", 27601},     {"TUCSON", "AZ", 85701},     {"OMAHA", "NE", 68101},
    {"BOISE", "ID", 83701},       {"DAYTON", "OH", 45401},     {"FRESNO", "CA", 93701},
    {"TULSA", "OK", 74101},       {"AKRON", "OH", 44301},      {"SALEM", "OR", 97301},
    {"TOLEDO", "OH", 43601},      {"DES MOINES", "IA", 50301}, {"LITTLE ROCK", "AR", 72201},
    {"ALBANY", "NY", 12201},      {"RICHMOND", "VA", 23219},   {"KNOXVILLE", "TN", 37901},
    {"WICHITA", "KS", 67201},     {"LANSING", "MI", 48901},    {"FORT WAYNE", "IN", 46801},
    {"SAVANNAH", "GA", 31401},    {"RENO", "NV", 89501},       {"SPOKANE", "WA", 99201},
    {"BURLINGTON", "VT", 5401},   {"PROVIDENCE", "RI", 2901},  {"BATON ROUGE", "LA", 70801},
    {"SIOUX FALLS", "SD", 57101}, {"ANCHORAGE", "AK", 99501},
}};

constexpr std::array<std::string_view, 24> area_codes = {
    "212", "213", "217", "303", "312", "313", "402", "404", "405", "414", "503", "512",
    "513", "515", "602", "614", "702", "704", "713", "801", "804", "813", "907", "919"};

constexpr std::array<std::string_view, 12> companies = {
    "ACME TOOL AND DIE",  "BLUE RIDGE SOFTWARE", "FIRST NATIONAL BANK", "CITY HIGH SCHOOL",
    "MIDWEST ELECTRIC",   "SUNRISE BAKERY",      "HILLTOP COMPUTERS",   "VALLEY MEDICAL CENTER",
    "RIVERSIDE PRINTING", "STATE UNIVERSITY",    "OAK TREE INSURANCE",  "MAIN STREET HARDWARE"};

// Answers to the ten sign-up questions.
constexpr std::array<std::string_view, 10> heard_of_board = {"A FRIEND TOLD ME ABOUT IT",
                                                             "SAW THE NUMBER ON ANOTHER BOARD",
                                                             "BBS LIST IN COMPUTER SHOPPER",
                                                             "FIDONET NODELIST",
                                                             "LOCAL USER GROUP MEETING",
                                                             "FLYER AT THE COMPUTER STORE",
                                                             "MY KIDS FOUND IT",
                                                             "THE NEWSPAPER",
                                                             "CO-WORKER",
                                                             "JUST DIALED AROUND"};
constexpr std::array<std::string_view, 12> computers = {"IBM PC CLONE 386SX/25",
                                                        "486DX2/66 WITH 8MB RAM",
                                                        "AMIGA 500",
                                                        "COMMODORE 64",
                                                        "APPLE IIGS",
                                                        "MACINTOSH SE/30",
                                                        "ATARI 1040ST",
                                                        "TANDY 1000 SL",
                                                        "IBM PS/2 MODEL 50",
                                                        "PENTIUM 90 TOWER",
                                                        "LAPTOP 486SX/33",
                                                        "COMMODORE 128"};
constexpr std::array<std::string_view, 8> modems = {
    "2400 BAUD",        "1200", "9600 HST", "14.4K V.32BIS", "28.8K V.34",
    "USR COURIER 16.8", "2400", "14400"};
constexpr std::array<std::string_view, 12> interests = {"ONLINE GAMES AND DOORS",
                                                        "PROGRAMMING IN C AND PASCAL",
                                                        "HAM RADIO",
                                                        "GENEALOGY",
                                                        "SHAREWARE AND FILE AREAS",
                                                        "MESSAGE BASES AND ECHOMAIL",
                                                        "FLIGHT SIMULATORS",
                                                        "GRAPHICS AND GIF FILES",
                                                        "MUSIC AND MIDI",
                                                        "TRADE WARS",
                                                        "NETMAIL WITH FRIENDS",
                                                        "JUST LOOKING AROUND"};
constexpr std::array<std::string_view, 10> other_boards = {
    "NONE, THIS IS MY FIRST", "THE ROCK BOTTOM BBS",  "CHANNEL ONE",      "EXEC-PC",
    "SOFTWARE CREATIONS",     "THE PIT AND THE WELL", "A FEW LOCAL ONES", "COMPUSERVE",
    "PRODIGY AND GENIE",      "THE BLACK DRAGON"};
constexpr std::array<std::string_view, 14> occupations = {
    "STUDENT",     "TEACHER",      "ENGINEER",   "NURSE",        "RETIRED",
    "PROGRAMMER",  "MECHANIC",     "ACCOUNTANT", "SALES",        "HOMEMAKER",
    "ELECTRICIAN", "TRUCK DRIVER", "FARMER",     "SELF EMPLOYED"};
constexpr std::array<std::string_view, 5> yes_no = {"YES", "NO", "Y", "N", "MAYBE LATER"};
constexpr std::array<std::string_view, 10> comments = {"THANKS FOR RUNNING A GREAT BOARD!",
                                                       "LOOKING FORWARD TO THE FILE AREAS",
                                                       "PLEASE ADD MORE DOOR GAMES",
                                                       "HOW DO I GET DOWNLOAD ACCESS?",
                                                       "I USED TO CALL THIS BOARD YEARS AGO",
                                                       "CAN I GET A FIDONET ADDRESS HERE?",
                                                       "KEEP UP THE GOOD WORK",
                                                       "WHAT ARE THE RATIOS?",
                                                       "MY OLD ACCOUNT WAS DELETED, PLEASE RESTORE",
                                                       "NICE ANSI SCREENS"};

// ---- people --------------------------------------------------------------------------------

enum class Mode { Realistic, Distinct };

/// Where the records of a run take their keys from.
struct Plan {
    std::uint64_t seed = 1;
    std::uint64_t signups = 1000;
    std::uint64_t index = 10000;
    std::uint64_t candidates = 1000;
    Mode mode = Mode::Realistic;
    std::uint64_t planted = 10;

    std::uint64_t planted_signup(std::uint64_t k) const { return k * signups / planted; }
    std::uint64_t planted_index(std::uint64_t k) const { return k * index / planted; }
    std::uint64_t planted_candidate(std::uint64_t k) const { return k * candidates / planted; }

    /// k when `record` of a file with `count` records is planted match k. Positions k*count/P
    /// rise with k, so k is the smallest k' with k'*count/P >= record.
    std::optional<std::uint64_t> planted_at(std::uint64_t record, std::uint64_t count) const {
        if (mode != Mode::Distinct || planted == 0)
            return std::nullopt;
        std::uint64_t k = (record * planted + count - 1) / count;
        if (k < planted && k * count / planted == record)
            return k;
        return std::nullopt;
    }
};

constexpr std::uint64_t pow36(int e) {
    std::uint64_t r = 1;
    for (int i = 0; i < e; ++i)
        r *= 36;
    return r;
}
constexpr std::uint64_t phone4_space = pow36(4);              // over all three files
// Boards with more records than that take their phone4 codes in base 62 (small letters too).
constexpr std::uint64_t wide_phone4_space = 62ull * 62 * 62 * 62;
constexpr std::uint64_t address_digit_space = 9 * pow36(3);   // sign-ups and candidates
constexpr std::uint64_t address_letter_space = 26 * pow36(3); // index users

/// A bijection of [0, space) that scatters consecutive numbers; the multiplier has no prime
/// factor in common with the spaces (2, 3, 5, 13).
std::uint64_t scatter(std::uint64_t value, std::uint64_t space, std::uint64_t seed) {
    constexpr std::uint64_t multiplier = 1'234'577; // prime
    return (value % space * multiplier + mix64(seed) % space) % space;
}

struct Person {
    IndexRecord record;
    std::string_view last_name;
};

void assign_name(Rng& rng, IndexRecord& r, std::string_view last) {
    Text name;
    name.add(rng.pick(first_names));
    if (rng.percent(10))
        name.add(' ').add(static_cast<char>('A' + rng.below(26)));
    name.add(' ').add(last);
    assign(r.name, name.view());
}

void assign_name_line2(Rng& rng, IndexRecord& r) {
    Text line;
    std::uint32_t kind = rng.below(100);
    if (kind < 10)
        line.add("C/O ").add(rng.pick(first_names)).add(' ').add(rng.pick(last_names));
    else if (kind < 25)
        line.add(rng.pick(companies));
    else if (kind < 32)
        line.add("PO BOX ").number(rng.between(1, 9999));
    assign(r.name_line2, line.view());
}

void add_street(Rng& rng, Text& t) {
    if (rng.percent(20))
        t.add(rng.pick(directions));
    t.add(rng.pick(street_names)).add(' ').add(rng.pick(street_suffixes));
    if (rng.percent(12))
        t.add(" APT ").number(rng.between(1, 350));
}

std::uint32_t house_number(Rng& rng) {
    std::uint32_t digits = rng.below(100);
    if (digits < 4)
        return rng.between(1, 9);
    if (digits < 18)
        return rng.between(10, 99);
    if (digits < 50)
        return rng.between(100, 999);
    if (digits < 94)
        return rng.between(1000, 9999);
    return rng.between(10000, 29999);
}

void assign_phone(Rng& rng, IndexRecord& r, const std::optional<std::uint64_t>& code,
                  unsigned base) {
    Text phone;
    std::string_view area = rng.percent(70) ? rng.pick(area_codes) : std::string_view();
    Text area_text;
    if (area.empty())
        area_text.number(rng.between(201, 989));
    else
        area_text.add(area);
    std::uint32_t exchange = rng.between(200, 999);
    std::uint32_t line = rng.below(10000);
    std::uint32_t style = rng.below(100);
    if (style < 80)
        phone.add(area_text.view()).add('-').number(exchange).add('-');
    else if (style < 90)
        phone.add('(').add(area_text.view()).add(") ").number(exchange).add('-');
    else
        phone.add(area_text.view()).number(exchange);
    if (code)
        phone.digits(*code, 4, base);
    else
        phone.number(line, 4);
    assign(r.phone, phone.view());
}

/// Builds the person's fields, all but phone4, with the distinct-mode keys when given.
struct DistinctKeys {
    std::uint64_t birthday; // in [0, 36^6)
    std::uint64_t phone4;   // in [0, 36^4), or [0, 62^4) on a wide board
    unsigned phone4_base;   // 36 or 62
    Text address_code;      // the first four characters of the address
};

Person make_person(Rng& rng, const DistinctKeys* keys) {
    Person p;
    p.last_name = rng.pick(last_names);
    assign_name(rng, p.record, p.last_name);
    assign_name_line2(rng, p.record);

    Text text;
    if (keys) {
        Text code;
        code.base36(keys->birthday, 6);
        auto c = code.view();
        text.add(c.substr(0, 2)).add('/').add(c.substr(2, 2)).add('/').add(c.substr(4, 2));
    } else {
        static constexpr std::array<std::uint32_t, 12> month_days = {31, 28, 31, 30, 31, 30,
                                                                     31, 31, 30, 31, 30, 31};
        std::uint32_t year = rng.below(100);
        std::uint32_t month = rng.between(1, 12);
        std::uint32_t days = month_days[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
        text.number(month, 2).add('/').number(rng.between(1, days), 2).add('/').number(year, 2);
    }
    assign(p.record.birthday, text.view());

    text.clear();
    if (keys)
        text.add(keys->address_code.view());
    else
        text.number(house_number(rng));
    text.add(' ');
    add_street(rng, text);
    assign(p.record.address, text.view());

    const City& city = cities[rng.below(cities.size())];
    text.clear();
    text.add(city.name).add(", ").add(city.state).add(' ').number(city.zip + rng.below(60), 5);
    assign(p.record.address_line2, text.view());

    assign_phone(rng, p.record, keys ? std::optional<std::uint64_t>(keys->phone4) : std::nullopt,
                 keys ? keys->phone4_base : 36);
    auto phone4 = phone4_of(field(p.record.phone));
    std::memcpy(p.record.phone4, phone4.data(), phone4.size());
    return p;
}

enum class FileKind { Signup, Index, Candidate };

/// The distinct-mode keys of record `record` of a file. Birthday and phone4 number the records
/// of all three files in one sequence (index, sign-ups, candidates); addresses of index users
/// begin with a letter, those of sign-ups and candidates with a digit 1-9, planted index users'
/// with "0".
DistinctKeys distinct_keys(const Plan& plan, FileKind kind, std::uint64_t record) {
    std::uint64_t serial = record;
    if (kind != FileKind::Index)
        serial += plan.index;
    if (kind == FileKind::Candidate)
        serial += plan.signups;
    DistinctKeys keys;
    keys.birthday = scatter(serial, pow36(6), plan.seed ^ 0xb1);
    // The base-36 codes of the smaller boards stay as they were; only boards past 36^4
    // records use base 62.
    bool wide = plan.signups + plan.index + plan.candidates > phone4_space;
    keys.phone4_base = wide ? 62 : 36;
    keys.phone4 = scatter(serial, wide ? wide_phone4_space : phone4_space, plan.seed ^ 0xf4);
    if (kind == FileKind::Index) {
        if (auto k = plan.planted_at(record, plan.index)) {
            keys.address_code.add('0').base36(*k, 2).add('0'); // unique in 3 characters
        } else {
            std::uint64_t v = scatter(record, address_letter_space, plan.seed ^ 0xad);
            keys.address_code.add(static_cast<char>('A' + v / pow36(3))).base36(v % pow36(3), 3);
        }
    } else {
        std::uint64_t own = kind == FileKind::Signup ? record : plan.signups + record;
        std::uint64_t v = scatter(own, address_digit_space, plan.seed ^ 0xad);
        keys.address_code.add(static_cast<char>('1' + v / pow36(3))).base36(v % pow36(3), 3);
    }
    return keys;
}

/// Index user `record` (from 0), the same wherever it is built.
Person index_person(const Plan& plan, std::uint64_t record) {
    Rng rng = record_rng(plan.seed, Stream::Index, record);
    if (plan.mode == Mode::Distinct) {
        DistinctKeys keys = distinct_keys(plan, FileKind::Index, record);
        return make_person(rng, &keys);
    }
    return make_person(rng, nullptr);
}

/// Index user `source` signed up again under another name: a spouse (same last name) or a
/// wholly new name; everything else is copied.
IndexRecord renamed_copy(const Plan& plan, std::uint64_t source, Rng& rng) {
    Person p = index_person(plan, source);
    IndexRecord copy = p.record;
    do {
        assign_name(rng, copy, rng.percent(50) ? p.last_name : rng.pick(last_names));
    } while (field(copy.name) == field(p.record.name));
    return copy;
}

/// The person behind record `record` of the sign-up or candidate file.
IndexRecord newcomer(const Plan& plan, FileKind kind, std::uint64_t record, Rng& rng) {
    std::uint64_t count = kind == FileKind::Signup ? plan.signups : plan.candidates;
    if (plan.mode == Mode::Distinct) {
        if (auto k = plan.planted_at(record, count))
            return renamed_copy(plan, plan.planted_index(*k), rng);
        DistinctKeys keys = distinct_keys(plan, kind, record);
        return make_person(rng, &keys).record;
    }
    if (plan.index > 0) {
        std::uint32_t roll = rng.below(100);
        if (roll < 5)
            return renamed_copy(plan, rng.next() % plan.index, rng);
        if (kind == FileKind::Candidate && roll < 6)
            return index_person(plan, rng.next() % plan.index).record;
    }
    return make_person(rng, nullptr).record;
}

void assign_answers(Rng& rng, SignupRecord& s) {
    Text a;
    auto set = [&](int question) {
        assign(s.answer[question - 1], a.view());
        a.clear();
    };
    a.add(rng.pick(heard_of_board));
    set(1);
    a.add(rng.pick(computers));
    set(2);
    a.add(rng.pick(modems));
    set(3);
    a.add(rng.percent(85) ? "YES" : "NO");
    set(4); // over 18?
    a.add(rng.pick(interests));
    if (rng.percent(30))
        a.add(", ").add(rng.pick(interests));
    set(5);
    if (rng.percent(60))
        a.add("NOBODY");
    else
        a.add(rng.pick(first_names)).add(' ').add(rng.pick(last_names));
    set(6); // referred by
    a.add(rng.pick(other_boards));
    set(7);
    a.add(rng.pick(occupations));
    set(8);
    a.add(rng.pick(yes_no));
    set(9); // wants to help out
    if (rng.percent(70))
        a.add(rng.pick(comments));
    set(10);
}

// ---- output --------------------------------------------------------------------------------

class Output {
public:
    explicit Output(std::filesystem::path path) : m_path(std::move(path)), m_buffer(4 << 20) {
        m_file = std::fopen(m_path.c_str(), "wb");
        if (!m_file)
            fail();
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        if (m_file)
            std::fclose(m_file);
    }

    void write(const char* bytes, std::size_t n) {
        if (m_size + n > m_buffer.size())
            flush();
        std::memcpy(m_buffer.data() + m_size, bytes, n);
        m_size += n;
    }
    void write(std::string_view s) { write(s.data(), s.size()); }
    void line(std::string_view s) {
        write(s);
        write("\r\n", 2);
    }
    void close() {
        flush();
        std::FILE* f = m_file;
        m_file = nullptr;
        if (std::fclose(f) != 0)
            fail();
    }

private:
    void flush() {
        if (m_size && std::fwrite(m_buffer.data(), 1, m_size, m_file) != m_size)
            fail();
        m_size = 0;
    }
    [[noreturn]] void fail() const {
        throw std::runtime_error(m_path.string() + ": " + std::strerror(errno));
    }

    std::filesystem::path m_path;
    std::vector<char> m_buffer;
    std::size_t m_size = 0;
    std::FILE* m_file = nullptr;
};

void write_signups(const Plan& plan, const std::filesystem::path& dir) {
    Output out(dir / "hostsys" / "BBSSUP.TXT");
    struct {
        SignupRecord s;
        char tail[signup_record_length - sizeof(SignupRecord)];
    } record;
    static_assert(sizeof record == signup_record_length);
    SignupRecord& s = record.s;
    for (std::uint64_t i = 0; i < plan.signups; ++i) {
        std::memset(&record, ' ', sizeof record); // unused fields and bytes 1015-1017
        Rng rng = record_rng(plan.seed, Stream::Signup, i);
        IndexRecord p = newcomer(plan, FileKind::Signup, i, rng);
        Text head;
        head.number(i + 1); // never begins with "0", so no record counts as empty
        assign(s.record_head, head.view());
        std::memcpy(s.user_id, p.name, sizeof s.user_id);
        std::memcpy(s.name_line2, p.name_line2, sizeof s.name_line2);
        std::memcpy(s.address, p.address, sizeof s.address);
        std::memcpy(s.address_line2, p.address_line2, sizeof s.address_line2);
        std::memcpy(s.phone, p.phone, sizeof s.phone);
        std::memcpy(s.birthday, p.birthday, sizeof s.birthday);
        assign_answers(rng, s);
        out.write(reinterpret_cast<const char*>(&record), sizeof record);
    }
    out.close();
}

Text date_text(Rng& rng, std::uint32_t first_year, std::uint32_t last_year) {
    Text t;
    t.number(rng.between(1, 12), 2).add('/').number(rng.between(1, 28), 2).add('/');
    t.number(rng.between(first_year, last_year) % 100, 2);
    return t;
}

/// One 13-line block of the user data report; the index fields stand in full at their columns.
void write_report_block(Output& out, const IndexRecord& r, std::uint64_t record, Rng& rng) {
    Text line;
    line.add("User Name: ").add(field(r.name)).add("  Rec #: ").number(record + 1);
    out.line(line.view());
    line.clear();
    line.add("Line 2   : ").add(field(r.name_line2)).add("  Security: ");
    line.number(rng.percent(90) ? 10 : rng.between(20, 99));
    out.line(line.view());
    line.clear();
    line.add("Joined   : ").add(date_text(rng, 1988, 1995).view());
    line.add("   Last On: ").add(date_text(rng, 1995, 1996).view());
    line.pad_to_column(47);
    line.add("Born: ").add(field(r.birthday)); // columns 53-60
    out.line(line.view());
    line.clear();
    line.add("Address  : ").add(field(r.address)).add("  Times On: ").number(rng.below(3000));
    out.line(line.view());
    line.clear();
    line.add("City/St  : ").add(field(r.address_line2));
    out.line(line.view());
    line.clear();
    line.add("Data Phone  : ");
    if (rng.percent(30))
        line.add(field(r.phone));
    out.line(line.view());
    line.clear();
    line.add("Voice Phone : ").add(field(r.phone)).add("  Baud: ").add(rng.pick(modems));
    out.line(line.view()); // the phone in columns 15-29
    line.clear();
    line.add("Uploads  : ").number(rng.below(200)).add(" files, ").number(rng.below(9000));
    line.add("K   Downloads: ").number(rng.below(900)).add(" files, ");
    line.number(rng.below(40000)).add('K');
    out.line(line.view());
    line.clear();
    line.add("Messages : ").number(rng.below(2000)).add(" posted, ").number(rng.below(500));
    line.add(" e-mail");
    out.line(line.view());
    line.clear();
    line.add("Comment  : ");
    if (rng.percent(40))
        line.add(rng.pick(comments));
    out.line(line.view());
    line.clear();
    line.add("Expires  : ").add(date_text(rng, 1996, 1999).view()).add("   Flags: A-C----");
    out.line(line.view());
    out.line(" ");
    out.line("---------------------------------------------------------------------------");
}

void write_index(const Plan& plan, const std::filesystem::path& dir) {
    Output index(dir / "userid.dta");
    Output report(dir / "USERDAT.RPT");
    for (std::uint64_t j = 0; j < plan.index; ++j) {
        IndexRecord r = index_person(plan, j).record;
        index.write(r.bytes(), sizeof r);
        Rng rng = record_rng(plan.seed, Stream::Report, j);
        write_report_block(report, r, j, rng);
    }
    Text total;
    total.add("Total users listed: ").number(plan.index);
    report.line(total.view());
    index.close();
    report.close();
}

void write_candidates(const Plan& plan, const std::filesystem::path& dir) {
    Output out(dir / "userid.dup");
    for (std::uint64_t c = 0; c < plan.candidates; ++c) {
        Rng rng = record_rng(plan.seed, Stream::Candidate, c);
        IndexRecord r = newcomer(plan, FileKind::Candidate, c, rng);
        out.write(r.bytes(), sizeof r);
    }
    out.close();
}

constexpr std::array<std::string_view, 4> board_info = {
    "THE LIGHTHOUSE BBS", "1402 HARBOR VIEW DRIVE", "SPRINGFIELD IL 62704", "JIM HOLLAND  SYSOP"};

constexpr std::array<std::string_view, 26> letter_body = {
    "Thank you for signing up as a new user of our board. We are glad to have",
    "you with us, and we hope you will call often.",
    " ",
    "Your account has been validated. As a new user you have 60 minutes per",
    "call and 90 minutes per day, and access to all of the public message",
    "areas. The file areas are open to you as well; we ask that you keep an",
    "upload to download ratio of one file up for every ten files down.",
    " ",
    "A few things to keep in mind:",
    " ",
    "  1. Use your real name. Handles are fine in the game doors, but the",
    "     message areas are for real names only.",
    "  2. Keep the language clean. Families call this board too.",
    "  3. No pirated software, ever. Uploads are checked before they are",
    "     posted, and anyone caught uploading commercial software loses",
    "     their account at once.",
    "  4. Please log off with G (goodbye) rather than dropping carrier, so",
    "     that the board can reset for the next caller.",
    " ",
    "We carry FidoNet and a number of local echoes. If you would like an area",
    "added, leave a comment to the sysop from the main menu.",
    " ",
    "The board is up 24 hours a day, 7 days a week, except for the nightly",
    "maintenance between 3:00 and 3:30 AM. Our user group meets on the first",
    "Tuesday of every month at the public library; everyone is welcome, and",
    "there is usually pizza."};

constexpr std::array<std::string_view, 9> letter2_body = {
    "Please log on with the password above the next time you call. You will",
    "be asked to change it to one of your own choosing right away; pick one",
    "that you do not use anywhere else, and never give it to anyone. The",
    "sysop will never ask you for your password, not by voice and not in a",
    "message.",
    " ",
    "If you have any trouble logging on, leave a message to the sysop as a",
    "new user, or call the voice line in the evenings and we will sort it",
    "out."};

template <std::size_t N>
void write_text(const std::filesystem::path& path, const std::array<std::string_view, N>& lines) {
    Output out(path);
    for (auto l : lines)
        out.line(l);
    out.close();
}

std::uint64_t parse_count(std::string_view option, std::string_view value) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size())
        throw std::invalid_argument(std::string(option) + " needs a number, not \"" +
                                    std::string(value) + "\"");
    return n;
}

} // namespace

int main(int argc, char** argv) {
    Plan plan;
    std::filesystem::path dir;
    std::optional<std::uint64_t> candidates;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string_view arg = argv[i];
            if (arg == "--help") {
                std::fputs(help_text.data(), stdout);
                return std::fflush(stdout) == 0 ? 0 : 1;
            }
            if (arg == "--distinct") {
                plan.mode = Mode::Distinct;
                continue;
            }
            if (i + 1 >= argc)
                throw std::invalid_argument("unknown option or missing value: " + std::string(arg));
            std::string_view value = argv[++i];
            if (arg == "--out")
                dir = value;
            else if (arg == "--seed")
                plan.seed = parse_count(arg, value);
            else if (arg == "--signups")
                plan.signups = parse_count(arg, value);
            else if (arg == "--index")
                plan.index = parse_count(arg, value);
            else if (arg == "--candidates")
                candidates = parse_count(arg, value);
            else if (arg == "--planted")
                plan.planted = parse_count(arg, value);
            else
                throw std::invalid_argument("unknown option: " + std::string(arg));
        }
        plan.candidates = candidates.value_or(plan.signups);
        if (dir.empty())
            throw std::invalid_argument("--out DIR is required");
        if (plan.signups > 999'999'999)
            throw std::invalid_argument("--signups is at most 999999999");
        if (plan.mode == Mode::Distinct) {
            if (plan.signups + plan.index + plan.candidates > wide_phone4_space ||
                plan.signups + plan.candidates > address_digit_space)
                throw std::invalid_argument("sizes too large for --distinct (see --help)");
            if (plan.planted > plan.signups || plan.planted > plan.index ||
                plan.planted > plan.candidates || plan.planted > pow36(2))
                throw std::invalid_argument("--planted exceeds a record count");
        }
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "gen: %s\nTry 'gen --help'.\n", e.what());
        return 2;
    }

    try {
        std::filesystem::create_directories(dir / "hostsys");
        write_signups(plan, dir);
        write_index(plan, dir);
        write_candidates(plan, dir);
        write_text(dir / "board.inf", board_info);
        write_text(dir / "letter.txt", letter_body);
        write_text(dir / "letter2.txt", letter2_body);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
