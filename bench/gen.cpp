// gen: writes a board's worth of made-up sign-up and index data for the benchmarks.
//
// Every record is built from its own generator, seeded from the run's seed, its file and its
// record number, so the output depends on the seed and the sizes alone and an index user can be
// rebuilt anywhere (a candidate that copies index user j simply builds user j again).

#include "records.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace signupkit;

namespace {

// Builds each record of a test board from a random generator of its own and writes it through
// buffered Output files. main turns the options into a Plan, whose mode picks the path. Realistic
// and distinct boards share make_person and newcomer and differ in where the keys come from;
// likely boards go through write_likely_board, which asks LikelyBoard who copies whom and writes
// the true pairs beside the data. Index users are rebuilt from their number when someone copies
// them, so the order of draws inside a builder belongs to the result.
constexpr std::string_view help_text =
    R"(usage: gen --out DIR [--seed S] [--signups N] [--index M] [--candidates K]
           [--distinct] [--planted P] [--likely]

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
  --likely          a board for likely-duplicate screening, with truth files (below)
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

--likely: names, streets and towns from lists of its own under Zipf weights (a long tail of
surnames and numbered streets); 2% of birthdays and phones blank. Known users come back with
the slips of a real sign-up: 1 + Poisson(1) edits, at most four and at most one of the
drastic ones (moved, new_handle, blank), never at the first character of a field, from the
catalogue
  typing     keyboard (a neighbouring key), insert, delete, transpose, blank_insert, blank_drop
  reading    misread (0/O, 1/I/L, 5/S, 8/B, RN/M), respell (PH/F, CK/K, doubled letters)
  words      abbreviate (J SMITH, STREET/ST), swap_words (SMITH JOHN, SMITH, JOHN),
             moved (a new address), new_handle (a handle for a name)
  numbers    digit_slip, day_month, year_off, separator (of birthday or phone), area_code
             (dropped)
  blank      a field left blank (birthday, phone, address or address_line2)
Sign-ups and candidates: 10% known users again (duplicate), and hard negatives, each beside
one index user: 1.5% household (same last name, address and phone, another first name and
birthday), 0.2% twin (the same birthday too), 1.5% namesake (the same common name, all else
another), 1% blank (same last name and town, birthday and phone blank, beside a user with a
blank birthday or phone). The index: 1% another account of an earlier user (duplicate),
0.1% a byte-identical copy (identical), 0.5% household, 0.1% twin, 0.3% namesake. Written
instead of USERDAT.RPT (the data files as above):
  DIR/truth.csv             pairs of sign-up and index record
  DIR/truth-candidates.csv  pairs of candidate and index record
  DIR/truth-within.csv      pairs inside the index (new_record the later one)
one line a pair, "new_record,old_record,class,edits" (record numbers from 1; class one of
duplicate, identical, household, twin, namesake, blank; edits the "kind:field" words of a
duplicate, and "other_account" where the pair is with another account of the same user
than the one the edits were made to). Households, twins and namesakes make families: a pair
of people of one family is a hard negative too ("other_account" where it is not the pair
the one was made beside; twin when every link between them is a twin's, household when all
are households or twins, else namesake or blank). Pairs not listed are strangers.
)";

// splitmix64: small, fast and the same everywhere (unlike the standard distributions).
constexpr std::uint64_t mix64(std::uint64_t z) {
    // Each step, a shift folded in by xor or a multiplication by an odd constant, can be undone,
    // so different inputs give different outputs. Zero maps to zero; in record_rng the stream
    // number keeps the inner value from being zero for record 0.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The state is a counter that next steps by a fixed odd amount and mixes on the way out, so
// starting a new generator for each record costs next to nothing. Pass it by reference: a copy
// would hand out the same values again.
class Rng {
public:
    explicit Rng(std::uint64_t state) : m_state(state) {}
    std::uint64_t next() { return mix64(m_state += 0x9e3779b97f4a7c15ULL); }
    /// A value in [0, n), n below 2^32.
    std::uint32_t below(std::uint32_t n) {
        // Scales the upper 32 bits to the range by a multiplication instead of a remainder. With n
        // = 100, an upper half of 0x80000000 gives 50 and the largest upper half gives 99. n = 0
        // gives 0.
        return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
    }
    // Both ends are included: between(1, 12) is 1 + below(12). low must not exceed high, because
    // the difference is unsigned and would wrap around.
    std::uint32_t between(std::uint32_t low, std::uint32_t high) {
        return low + below(high - low + 1);
    }
    // Uses one draw whatever p is. Changing a percentage therefore keeps the later draws in step,
    // unless the branch it guards draws as well.
    bool percent(std::uint32_t p) { return below(100) < p; }
    template <std::size_t N> std::string_view pick(const std::array<std::string_view, N>& list) {
        // The result is a view into the list, so the list has to outlive it; the lists used here
        // are constants.
        return list[below(static_cast<std::uint32_t>(N))];
    }

private:
    std::uint64_t m_state;
};

// These numbers go into the seeds. Renumbering a stream changes the data drawn from it, and two
// streams with the same number would give record i the same draws in both.
enum class Stream : std::uint64_t { Signup = 1, Index, Candidate, Report };

Rng record_rng(std::uint64_t seed, Stream stream, std::uint64_t record) {
    // The stream sits in the top byte and the record number is mixed before the two meet, so
    // neighbouring records, and equal record numbers in different streams, start from states far
    // apart. The seed is added between two rounds of mixing, so that it affects every bit of the
    // state.
    return Rng(mix64(seed + mix64((static_cast<std::uint64_t>(stream) << 56) ^ mix64(record))));
}

// A short text built in place; longer than any field, so truncation happens in assign().
class Text {
public:
    // What does not fit into the 240 bytes is dropped without notice. The bytes are copied, so the
    // view of a temporary Text may be passed in, as write_report_block does with the result of
    // date_text.
    Text& add(std::string_view s) {
        std::size_t n = std::min(s.size(), sizeof(m_bytes) - m_size);
        std::memcpy(m_bytes + m_size, s.data(), n);
        m_size += n;
        return *this;
    }
    Text& add(char c) { return add(std::string_view(&c, 1)); }
    /// Decimal, at least `width` digits, zero-filled.
    Text& number(std::uint64_t value, int width = 1) {
        // Twenty characters hold the largest 64-bit number. The width is a minimum only: number(7,
        // 2) gives 07, but number(1995, 2) gives all four digits, so a caller that wants two has
        // to take the remainder first.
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
        // Filled from the right, one remainder at a time; width may be at most 16. Digits beyond
        // the width are lost on the left: 37 in base 36 gives 11 at width 2 and just 1 at width 1.
        char out[16];
        for (int i = width - 1; i >= 0; --i, value /= base)
            out[i] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"[value % base];
        return add(std::string_view(out, static_cast<std::size_t>(width)));
    }
    // Columns count from 1, and the next character added lands in the given one: pad_to_column(47)
    // fills up to 46 characters. A text that is already longer stays as it is.
    void pad_to_column(std::size_t column) {
        while (m_size + 1 < column && m_size < sizeof(m_bytes))
            m_bytes[m_size++] = ' ';
    }
    // The view shares the Text's own bytes. It has to be used up before the Text is cleared and
    // filled again or goes out of scope.
    std::string_view view() const { return {m_bytes, m_size}; }
    void clear() { m_size = 0; }

private:
    // Not initialised; only the first m_size bytes mean anything.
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

// pick draws a position, not a word, so reordering or resizing this or another list changes which
// words a given seed yields.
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

// Each entry brings its own trailing blank, so add_street can put the street name right behind it.
constexpr std::array<std::string_view, 4> directions = {"N ", "S ", "E ", "W "};

// The zip code is kept as a number, which loses a leading zero. It comes back when the code is
// printed with five digits: 5401 for Burlington plus an offset of 7 prints as 05408.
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

enum class Mode { Realistic, Distinct, Likely };

/// Where the records of a run take their keys from.
struct Plan {
    std::uint64_t seed = 1;
    std::uint64_t signups = 1000;
    std::uint64_t index = 10000;
    // Only a starting value: main replaces it with the number of sign-ups unless --candidates is
    // given.
    std::uint64_t candidates = 1000;
    Mode mode = Mode::Realistic;
    std::uint64_t planted = 10;

    // Spreads the matches evenly over the file. With 1000 sign-ups, 10000 index users and planted
    // 10, match 3 joins sign-up 300 to index user 3000. planted must not be 0 in any of the three.
    std::uint64_t planted_signup(std::uint64_t k) const { return k * signups / planted; }
    std::uint64_t planted_index(std::uint64_t k) const { return k * index / planted; }
    std::uint64_t planted_candidate(std::uint64_t k) const { return k * candidates / planted; }

    /// k when `record` of a file with `count` records is planted match k. Positions k*count/P
    /// rise with k, so k is the smallest k' with k'*count/P >= record.
    std::optional<std::uint64_t> planted_at(std::uint64_t record, std::uint64_t count) const {
        // Boards of the other modes have no planted matches. The test for 0 also keeps the check
        // further down from dividing by zero.
        if (mode != Mode::Distinct || planted == 0)
            return std::nullopt;
        // Rounds record * planted / count up to find the one k that could sit here, then checks
        // it. With count 25 and planted 10 the positions are 0, 2, 5, 7 and so on: record 7 gives
        // k = 3, and 3 * 25 / 10 is 7 again; record 6 also gives k = 3 and is refused.
        std::uint64_t k = (record * planted + count - 1) / count;
        if (k < planted && k * count / planted == record)
            return k;
        return std::nullopt;
    }
};

// Usable at compile time, so the sizes below are constants. Exact up to e = 12; 36^13 no longer
// fits into 64 bits.
constexpr std::uint64_t pow36(int e) {
    std::uint64_t r = 1;
    for (int i = 0; i < e; ++i)
        r *= 36;
    return r;
}
constexpr std::uint64_t phone4_space = pow36(4);              // over all three files
// Boards with more records than that take their phone4 codes in base 62 (small letters too).
constexpr std::uint64_t wide_phone4_space = 62ull * 62 * 62 * 62;
// Nine leading digits, 1 to 9, times three base-36 characters make 419904 codes. The leading 0 is
// kept out of this space because it marks planted index users.
constexpr std::uint64_t address_digit_space = 9 * pow36(3);   // sign-ups and candidates
constexpr std::uint64_t address_letter_space = 26 * pow36(3); // index users

/// A bijection of [0, space) that scatters consecutive numbers; the multiplier has no prime
/// factor in common with the spaces (2, 3, 5, 13).
std::uint64_t scatter(std::uint64_t value, std::uint64_t space, std::uint64_t seed) {
    // Multiplying by a number that shares no factor with the space and then adding a constant maps
    // the range onto itself without repeats. The multiplier must also lack 31, a factor of the
    // base-62 space, and it does. Any new space needs the same check. Values at or past the space
    // start over from the beginning.
    constexpr std::uint64_t multiplier = 1'234'577; // prime
    return (value % space * multiplier + mix64(seed) % space) % space;
}

// last_name is kept beside the record because renamed_copy may need the surname alone, before any
// cut to the field's length. It points into the constant list of last names.
struct Person {
    IndexRecord record;
    std::string_view last_name;
};

// The last name comes from the caller, so that renamed_copy can hold it fixed while the first name
// and the initial are drawn anew.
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
    // One roll against rising limits: 10% get a C/O line, 15% a company and 7% a PO box. The other
    // 68% leave the text empty, and it is assigned all the same.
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
    // In a chain of member calls, what stands before a dot is evaluated ahead of the arguments
    // after it (since C++17), so the name is drawn before the suffix. Code that splits or merges
    // such chains has to keep that order, or the same seed gives other data.
    t.add(rng.pick(street_names)).add(' ').add(rng.pick(street_suffixes));
    if (rng.percent(12))
        t.add(" APT ").number(rng.between(1, 350));
}

std::uint32_t house_number(Rng& rng) {
    // The roll picks how many digits the number has, not a digit itself: 4% have one, 14% two, 32%
    // three, 44% four and 6% five.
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
    // Seven in ten area codes come from the list. An empty view stands for the rest, which take
    // any number from 201 to 989.
    std::string_view area = rng.percent(70) ? rng.pick(area_codes) : std::string_view();
    Text area_text;
    if (area.empty())
        area_text.number(rng.between(201, 989));
    else
        area_text.add(area);
    std::uint32_t exchange = rng.between(200, 999);
    // Drawn even when a code is going to replace it, so that the draws after it do not depend on
    // whether a code was given.
    std::uint32_t line = rng.below(10000);
    // Three ways to write a number, at 80, 10 and 10 percent: 555-123-4567, (555) 123-4567 and
    // 5551234567. In each of them the last four characters are the line number or the code.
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

// With null keys every field is drawn. Otherwise the birthday, the phone's last four characters
// and the start of the address come from keys, and the rest is drawn as usual. All fields take
// their draws from one generator in turn, so an extra draw in the middle shifts the values of
// everything behind it.
Person make_person(Rng& rng, const DistinctKeys* keys) {
    Person p;
    p.last_name = rng.pick(last_names);
    assign_name(rng, p.record, p.last_name);
    assign_name_line2(rng, p.record);

    Text text;
    if (keys) {
        Text code;
        code.base36(keys->birthday, 6);
        // c looks into code, which has to stay alive while the three pieces are copied. The code
        // 00ABCZ becomes the birthday 00/AB/CZ.
        auto c = code.view();
        text.add(c.substr(0, 2)).add('/').add(c.substr(2, 2)).add('/').add(c.substr(4, 2));
    } else {
        static constexpr std::array<std::uint32_t, 12> month_days = {31, 28, 31, 30, 31, 30,
                                                                     31, 31, 30, 31, 30, 31};
        std::uint32_t year = rng.below(100);
        std::uint32_t month = rng.between(1, 12);
        // A two-digit year that divides by 4 counts as a leap year, 00 included: February has 29
        // days in 96 and 28 in 95.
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
    // Taken from the phone as stored and not from the text it was built from, so phone4 agrees
    // with the record even if the phone was cut to fit.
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
    // With 10000 index users and 1000 sign-ups, index user 5 has serial 5, sign-up 5 has 10005 and
    // candidate 5 has 11005. Since scatter repeats nothing within its space, no two records share
    // a birthday or phone4 code as long as the total fits, which main checks.
    std::uint64_t serial = record;
    if (kind != FileKind::Index)
        serial += plan.index;
    if (kind == FileKind::Candidate)
        serial += plan.signups;
    DistinctKeys keys;
    // Each key mixes a constant of its own into the seed, so that scatter does not shift birthday
    // and phone4 by the same mixed value.
    keys.birthday = scatter(serial, pow36(6), plan.seed ^ 0xb1);
    // The base-36 codes of the smaller boards stay as they were; only boards past 36^4
    // records use base 62.
    bool wide = plan.signups + plan.index + plan.candidates > phone4_space;
    keys.phone4_base = wide ? 62 : 36;
    keys.phone4 = scatter(serial, wide ? wide_phone4_space : phone4_space, plan.seed ^ 0xf4);
    if (kind == FileKind::Index) {
        // The code is 0, two base-36 digits of k, then 0: match 37 gives 0110. Two digits hold
        // 1296 values, which is why main limits planted to pow36(2).
        if (auto k = plan.planted_at(record, plan.index)) {
            keys.address_code.add('0').base36(*k, 2).add('0'); // unique in 3 characters
        } else {
            std::uint64_t v = scatter(record, address_letter_space, plan.seed ^ 0xad);
            // v splits into a leading letter and three base-36 digits: 46657 is 1 * 46656 + 1 and
            // gives B001.
            keys.address_code.add(static_cast<char>('A' + v / pow36(3))).base36(v % pow36(3), 3);
        }
    } else {
        // Sign-ups and candidates share the digit space, so the candidates are numbered on from
        // the last sign-up. Counting both from 0 would give sign-up 5 and candidate 5 the same
        // address code.
        std::uint64_t own = kind == FileKind::Signup ? record : plan.signups + record;
        std::uint64_t v = scatter(own, address_digit_space, plan.seed ^ 0xad);
        keys.address_code.add(static_cast<char>('1' + v / pow36(3))).base36(v % pow36(3), 3);
    }
    return keys;
}

/// Index user `record` (from 0), the same wherever it is built.
Person index_person(const Plan& plan, std::uint64_t record) {
    // Draws from the index stream and not from a generator handed in. That is what lets
    // renamed_copy and newcomer fetch, at any time, the same user that write_index stores.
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
    // Repeats until the name differs, since a fresh draw can hit the old name again. The
    // comparison is made on the stored fields, because two different long names can be cut to the
    // same text.
    do {
        assign_name(rng, copy, rng.percent(50) ? p.last_name : rng.pick(last_names));
    } while (field(copy.name) == field(p.record.name));
    return copy;
}

/// The person behind record `record` of the sign-up or candidate file.
IndexRecord newcomer(const Plan& plan, FileKind kind, std::uint64_t record, Rng& rng) {
    std::uint64_t count = kind == FileKind::Signup ? plan.signups : plan.candidates;
    if (plan.mode == Mode::Distinct) {
        // A planted newcomer takes all its keys from the index user. The codes that belong to its
        // own serial number are then used by nobody.
        if (auto k = plan.planted_at(record, count))
            return renamed_copy(plan, plan.planted_index(*k), rng);
        DistinctKeys keys = distinct_keys(plan, kind, record);
        return make_person(rng, &keys).record;
    }
    // An empty index has nobody to copy, and the remainders below would divide by zero.
    if (plan.index > 0) {
        // A roll of 0 to 4 copies an index user under another name. A roll of 5 counts for
        // candidates only and returns the record unchanged, name included; a sign-up with that
        // roll goes on to become a new person.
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
    // Stores the text built so far as the answer to a question, counted from 1, and empties the
    // text. Each question has to end with a call to set, or its words would run on into the next
    // answer.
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
    // Three in ten leave the text empty, and set then stores an empty answer.
    if (rng.percent(70))
        a.add(rng.pick(comments));
    set(10);
}

// ---- output --------------------------------------------------------------------------------

class Output {
public:
    // Opens the file at once and empties one that exists. If that fails the constructor throws;
    // the destructor does not run then, and there is no handle to close.
    explicit Output(std::filesystem::path path) : m_path(std::move(path)), m_buffer(4 << 20) {
        m_file = std::fopen(m_path.c_str(), "wb");
        if (!m_file)
            fail();
    }
    // A copy would hold the same handle and close it a second time.
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    // Covers the way out when an exception passes through. It closes the handle but does not write
    // what is still in the buffer, so a complete file needs close.
    ~Output() {
        if (m_file)
            std::fclose(m_file);
    }

    // Bytes that no longer fit send the buffer to the file first. A single call may bring at most
    // as many bytes as the buffer holds, which is 4 MiB.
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
        // m_file is cleared before fclose, so that the destructor leaves the handle alone when
        // fclose fails and fail throws. The result of fclose matters: the C library may hold bytes
        // back until then and meet a full disk only now.
        std::FILE* f = m_file;
        m_file = nullptr;
        if (std::fclose(f) != 0)
            fail();
    }

private:
    void flush() {
        // An empty buffer needs no fwrite. The size goes back to 0 only once everything has been
        // taken.
        if (m_size && std::fwrite(m_buffer.data(), 1, m_size, m_file) != m_size)
            fail();
        m_size = 0;
    }
    [[noreturn]] void fail() const {
        // Reads errno, so it has to be called directly after the call that failed, before
        // something else can overwrite the value.
        throw std::runtime_error(m_path.string() + ": " + std::strerror(errno));
    }

    std::filesystem::path m_path;
    std::vector<char> m_buffer;
    std::size_t m_size = 0;
    std::FILE* m_file = nullptr;
};

void write_signups(const Plan& plan, const std::filesystem::path& dir) {
    Output out(dir / "hostsys" / "BBSSUP.TXT");
    // Lays a record out at its full length in the file: the SignupRecord and the bytes behind it.
    // If padding or a change to SignupRecord upset that, the assertion below would stop the build.
    struct {
        SignupRecord s;
        char tail[signup_record_length - sizeof(SignupRecord)];
    } record;
    static_assert(sizeof record == signup_record_length);
    SignupRecord& s = record.s;
    for (std::uint64_t i = 0; i < plan.signups; ++i) {
        std::memset(&record, ' ', sizeof record); // unused fields and bytes 1015-1017
        // newcomer and then assign_answers draw from this one generator, so the answers depend on
        // how many draws the person took.
        Rng rng = record_rng(plan.seed, Stream::Signup, i);
        IndexRecord p = newcomer(plan, FileKind::Signup, i, rng);
        Text head;
        head.number(i + 1); // never begins with "0", so no record counts as empty
        assign(s.record_head, head.view());
        // The index fields are copied byte for byte with the sign-up field's size as the length,
        // so each index field must be at least as long as its counterpart.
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

// Days stop at 28, so that any month can have them. The year is cut to two digits: 1995 gives 95.
Text date_text(Rng& rng, std::uint32_t first_year, std::uint32_t last_year) {
    Text t;
    t.number(rng.between(1, 12), 2).add('/').number(rng.between(1, 28), 2).add('/');
    t.number(rng.between(first_year, last_year) % 100, 2);
    return t;
}

/// One 13-line block of the user data report; the index fields stand in full at their columns.
void write_report_block(Output& out, const IndexRecord& r, std::uint64_t record, Rng& rng) {
    // Each out.line call is one line of the block, so adding or dropping one breaks the 13-line
    // pattern. Joined, Last On, security, the counts, the comment and the expiry date are filler
    // from rng; they are not found in the index record.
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
    // The text is 39 characters long here. Seven blanks bring Born: to column 47, and the birthday
    // follows six characters later in column 53. A change to the words before it must still leave
    // the text at 46 characters or fewer.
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
    // Where there is a data phone, it is the same number as the voice phone.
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
        // The report has a stream of its own, so new filler in the report cannot change the user's
        // index record.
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

// An empty line of the letter is written as a single blank.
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

// ---- likely-duplicate boards (--likely) ------------------------------------------------------
//
// Index users are built from name and street lists of their own under Zipf weights; some
// applicants, candidates and index users are known users again with the slips of a real
// sign-up (the edit catalogue below), others are hard negatives that look alike but are other
// people. Every planted pair goes to a truth file.

// Most common first; the pick weight of rank r (from 0) is 1 / (r + zipf_offset).
constexpr std::uint64_t zipf_offset = 8;

constexpr std::array<std::string_view, 100> likely_first_names = {
    "JAMES",   "JOHN",    "ROBERT",  "MICHAEL", "MARY",     "WILLIAM",  "DAVID",    "RICHARD",
    "JOSEPH",  "CHARLES", "THOMAS",  "PATRICIA","LINDA",    "BARBARA",  "CHRISTOPHER","DANIEL",
    "ELIZABETH","JENNIFER","MARK",   "PAUL",    "DONALD",   "GEORGE",   "SUSAN",    "KENNETH",
    "STEVEN",  "EDWARD",  "MARGARET","BRIAN",   "RONALD",   "DOROTHY",  "ANTHONY",  "LISA",
    "KEVIN",   "NANCY",   "KAREN",   "BETTY",   "HELEN",    "JASON",    "MATTHEW",  "GARY",
    "TIMOTHY", "SANDRA",  "JOSE",    "LARRY",   "JEFFREY",  "DONNA",    "FRANK",    "CAROL",
    "RUTH",    "SCOTT",   "ERIC",    "SHARON",  "STEPHEN",  "MICHELLE", "LAURA",    "ANDREW",
    "SARAH",   "KIMBERLY","DEBORAH", "RAYMOND", "JESSICA",  "GREGORY",  "SHIRLEY",  "JOSHUA",
    "CYNTHIA", "JERRY",   "ANGELA",  "DENNIS",  "MELISSA",  "WALTER",   "BRENDA",   "PATRICK",
    "AMY",     "PETER",   "ANNA",    "HAROLD",  "DOUGLAS",  "REBECCA",  "HENRY",    "VIRGINIA",
    "CARL",    "KATHLEEN","ARTHUR",  "PAMELA",  "RYAN",     "MARTHA",   "ROGER",    "DEBRA",
    "JOE",     "AMANDA",  "JUAN",    "STEPHANIE","JACK",    "CAROLYN",  "ALBERT",   "CHRISTINE",
    "PHILIP",  "MARIE",   "WAYNE",   "FRANCES"};

// The first 20 entries of this list and of likely_first_names are what common_name takes for
// common. Their order therefore matters beyond the Zipf weights.
constexpr std::array<std::string_view, 120> likely_last_names = {
    "SMITH",    "JOHNSON",  "WILLIAMS", "BROWN",    "JONES",    "MILLER",   "DAVIS",    "GARCIA",
    "RODRIGUEZ","WILSON",   "MARTINEZ", "ANDERSON", "TAYLOR",   "THOMAS",   "HERNANDEZ","MOORE",
    "MARTIN",   "JACKSON",  "THOMPSON", "WHITE",    "LOPEZ",    "LEE",      "GONZALEZ", "HARRIS",
    "CLARK",    "LEWIS",    "ROBINSON", "WALKER",   "PEREZ",    "HALL",     "YOUNG",    "ALLEN",
    "SANCHEZ",  "WRIGHT",   "KING",     "SCOTT",    "GREEN",    "BAKER",    "ADAMS",    "NELSON",
    "HILL",     "RAMIREZ",  "CAMPBELL", "MITCHELL", "ROBERTS",  "CARTER",   "PHILLIPS", "EVANS",
    "TURNER",   "TORRES",   "PARKER",   "COLLINS",  "EDWARDS",  "STEWART",  "FLORES",   "MORRIS",
    "NGUYEN",   "MURPHY",   "RIVERA",   "COOK",     "ROGERS",   "MORGAN",   "PETERSON", "COOPER",
    "REED",     "BAILEY",   "BELL",     "GOMEZ",    "KELLY",    "HOWARD",   "WARD",     "COX",
    "DIAZ",     "RICHARDSON","WOOD",    "WATSON",   "BROOKS",   "BENNETT",  "GRAY",     "JAMES",
    "REYES",    "CRUZ",     "HUGHES",   "PRICE",    "MYERS",    "LONG",     "FOSTER",   "SANDERS",
    "ROSS",     "MORALES",  "POWELL",   "SULLIVAN", "RUSSELL",  "ORTIZ",    "JENKINS",  "GUTIERREZ",
    "PERRY",    "BUTLER",   "BARNES",   "FISHER",   "HENDERSON","COLEMAN",  "SIMMONS",  "PATTERSON",
    "JORDAN",   "REYNOLDS", "HAMILTON", "GRAHAM",   "KIM",      "GONZALES", "ALEXANDER","RAMOS",
    "WALLACE",  "GRIFFIN",  "WEST",     "COLE",     "HAYES",    "CHAVEZ",   "GIBSON",   "BRYANT"};

// The long tail of surnames: prefix, middle and ending, 56 x 10 x 24 of them.
constexpr std::array<std::string_view, 56> surname_starts = {
    "ABE", "ALA", "ANDE", "ARNO", "BA",  "BE", "BRO", "CA",  "CHA",  "CO",  "DA",  "DE",  "DRE", "ELLI",
    "FA",  "FE",  "GA",   "GRE",  "HA",  "HE", "HO",  "JA",  "KA",   "KE",  "KRA", "LA",  "LE",  "LO",
    "MA",  "ME",  "MO",   "NA",   "NE",  "NO", "ORA", "PA",  "PE",   "PRE", "RA",  "RE",  "RO",  "SA",
    "SE",  "SHA", "STA",  "TA",   "TE",  "THO","TRE", "VA",  "VE",   "WA",  "WE",  "WI",  "ZA",  "QUI"};
// The empty middle lets a start and an ending join directly, as in MA and SON.
constexpr std::array<std::string_view, 10> surname_middles = {"",   "L", "N",  "R",  "ND",
                                                              "RT", "S", "MB", "NN", "LL"};
constexpr std::array<std::string_view, 24> surname_ends = {
    "ER",  "SON",   "MAN",    "TON",  "LEY",  "BERG", "STEIN", "SKI",
    "ETTI","OS",    "AN",     "EN",   "IS",   "OWSKI","INGTON","FORD",
    "WOOD","FIELD", "AND",    "ETT",  "ICK",  "OCK",  "PHY",   "ARDO"};
// 120 listed names and 56 * 10 * 24 = 13440 built ones make 13560. surname expects a rank below
// this number.
constexpr std::uint64_t surname_count =
    likely_last_names.size() + surname_starts.size() * surname_middles.size() * surname_ends.size();

constexpr std::array<std::string_view, 72> likely_streets = {
    "MAIN",     "OAK",      "PINE",     "MAPLE",    "CEDAR",    "ELM",      "WASHINGTON",
    "LAKE",     "HILL",     "PARK",     "WALNUT",   "SPRING",   "NORTH",    "RIDGE",
    "CHURCH",   "WILLOW",   "MILL",     "LINCOLN",  "JEFFERSON","SUNSET",   "HIGHLAND",
    "JACKSON",  "CHERRY",   "FRANKLIN", "MADISON",  "LOCUST",   "CHESTNUT", "FOREST",
    "MEADOW",   "DOGWOOD",  "HICKORY",  "BIRCH",    "ASPEN",    "SYCAMORE", "RIVER",
    "VALLEY",   "COLLEGE",  "CENTER",   "BROADWAY", "MARKET",   "ADAMS",    "MONROE",
    "HARRISON", "GRANT",    "UNION",    "PROSPECT", "CLINTON",  "ORCHARD",  "POPLAR",
    "SPRUCE",   "LAUREL",   "HOLLY",    "PLEASANT", "FAIRVIEW", "GARFIELD", "HAWTHORNE",
    "KENNEDY",  "LAFAYETTE","MAGNOLIA", "PHELPS",   "ROCKWELL", "SHERIDAN", "THORNTON",
    "WOODLAND", "BEECH",    "CYPRESS",  "JUNIPER",  "MULBERRY", "PEACHTREE","QUAIL",
    "REDWOOD",  "SUMMIT"};
// Numbered streets (1ST to 99TH) make the tail of the street list.
constexpr std::uint64_t street_count = likely_streets.size() + 99;

// Street words in the short form the index mostly has and the long form some sign-ups type.
struct WordForms {
    std::string_view short_form;
    std::string_view long_form;
};
// The order carries meaning: new_address takes a street type from the first ten rows and a
// direction from the four behind them. A new street type has to go into the first group and raise
// street_suffix_forms. WAY has the same short and long form, so the abbreviate edit passes over
// it.
constexpr std::array<WordForms, 14> street_words = {{
    {"ST", "STREET"},  {"AVE", "AVENUE"}, {"RD", "ROAD"},      {"DR", "DRIVE"},
    {"LN", "LANE"},    {"CT", "COURT"},   {"BLVD", "BOULEVARD"}, {"WAY", "WAY"},
    {"PL", "PLACE"},   {"CIR", "CIRCLE"}, {"N", "NORTH"},      {"S", "SOUTH"},
    {"E", "EAST"},     {"W", "WEST"},
}};
constexpr std::size_t street_suffix_forms = 10; // the first ten: street types
// Indexed by a bool: false gives APT and true gives APARTMENT.
constexpr std::array<std::string_view, 2> apartment_words = {"APT", "APARTMENT"};

constexpr std::array<std::string_view, 32> handles = {
    "DARK KNIGHT", "ZERO COOL",   "THE WIZARD",  "NIGHT OWL",   "LONE WOLF",   "MAD HATTER",
    "CYBER PUNK",  "PHREAK",      "CAPTAIN CRUNCH", "ACID BURN", "THE SHADOW", "RED BARON",
    "GHOST RIDER", "IRON MAN",    "SILVER SURFER", "BLACK CAT", "DOC OCK",     "STARGAZER",
    "MODEM MAN",   "BIT BANDIT",  "THE DOCTOR",  "SPACE CADET", "DEATH STAR",  "FROSTBITE",
    "DRAGONSLAYER","ROAD RUNNER", "SYSOP WANNABE", "DOOM LORD", "TERMINATOR",  "MAVERICK",
    "NEON KNIGHT", "BYTE ME"};

// Keys that lie next to each other on a typewriter keyboard.
std::string_view keyboard_neighbours(char c) {
    // Upper-case letters and digits have neighbours, and those of a digit are digits too. Any
    // other character gives an empty view, which callers test for before they draw from it.
    switch (c) {
    case 'Q': return "WA";     case 'W': return "QESA";   case 'E': return "WRDS";
    case 'R': return "ETFD";   case 'T': return "RYGF";   case 'Y': return "TUHG";
    case 'U': return "YIJH";   case 'I': return "UOKJ";   case 'O': return "IPLK";
    case 'P': return "OL";     case 'A': return "QWSZ";   case 'S': return "AWEDXZ";
    case 'D': return "SERFCX"; case 'F': return "DRTGVC"; case 'G': return "FTYHBV";
    case 'H': return "GYUJNB"; case 'J': return "HUIKMN"; case 'K': return "JIOLM";
    case 'L': return "KOP";    case 'Z': return "ASX";    case 'X': return "ZSDC";
    case 'C': return "XDFV";   case 'V': return "CFGB";   case 'B': return "VGHN";
    case 'N': return "BHJM";   case 'M': return "NJK";    case '1': return "2";
    case '2': return "13";     case '3': return "24";     case '4': return "35";
    case '5': return "46";     case '6': return "57";     case '7': return "68";
    case '8': return "79";     case '9': return "80";     case '0': return "9";
    default: return {};
    }
}

/// Picks ranks 0 .. n-1 with weight 1 / (rank + zipf_offset), in integers so that every
/// machine picks the same.
class ZipfTable {
public:
    explicit ZipfTable(std::uint64_t n) : m_cumulative(n) {
        // Builds running sums of the weights 2^40 / (rank + 8). Rank 0 weighs 2^37 and rank 8
        // weighs 2^36, so it is drawn half as often. Even the sum over the 13560 surnames stays
        // below 2^51.
        std::uint64_t total = 0;
        for (std::uint64_t r = 0; r < n; ++r)
            m_cumulative[r] = total += (std::uint64_t{1} << 40) / (r + zipf_offset);
    }
    std::uint64_t pick(Rng& rng) const {
        // The first sum greater than target marks the rank, which gives each rank a share equal to
        // its weight. With sums 8, 12 and 14, the targets 0 to 7 give rank 0, 8 to 11 rank 1, and
        // 12 and 13 rank 2. The table must have at least one entry, because back needs one.
        std::uint64_t target = rng.next() % m_cumulative.back();
        return static_cast<std::uint64_t>(
            std::upper_bound(m_cumulative.begin(), m_cumulative.end(), target) -
            m_cumulative.begin());
    }

private:
    std::vector<std::uint64_t> m_cumulative;
};

// Built once with the board and only read afterwards. Making these tables anew for every person
// would mean running through all 13560 surname ranks each time.
struct LikelyLists {
    ZipfTable first{likely_first_names.size()};
    ZipfTable last{surname_count};
    ZipfTable street{street_count};
};

std::string surname(std::uint64_t rank) {
    if (rank < likely_last_names.size())
        return std::string(likely_last_names[rank]);
    // Takes the rank apart like a number with mixed bases: first the start (56), then the middle
    // (10), then the ending (24). Rank 120 gives k = 0 and ABE + ER. Rank 177 gives k = 57, which
    // is start 1, middle 1 and ending 0: ALA + L + ER.
    std::uint64_t k = rank - likely_last_names.size();
    std::string s(surname_starts[k % surname_starts.size()]);
    k /= surname_starts.size();
    s += surname_middles[k % surname_middles.size()];
    s += surname_ends[k / surname_middles.size() % surname_ends.size()];
    return s;
}

std::string street_name(std::uint64_t rank) {
    if (rank < likely_streets.size())
        return std::string(likely_streets[rank]);
    // Rank 72 is the first numbered street, 1ST. The tens digit is looked at first because 11, 12
    // and 13 take TH where 21, 22 and 23 take ST, ND and RD. A last digit of 0 takes TH as well.
    std::uint64_t n = rank - likely_streets.size() + 1;
    std::string s = std::to_string(n);
    std::uint64_t last = n % 10, tens = n / 10 % 10;
    s += tens == 1 || last > 3 || last == 0 ? "TH" : last == 1 ? "ST" : last == 2 ? "ND" : "RD";
    return s;
}

/// The six compared fields of a person as trimmed text.
struct Fields {
    // The strings may have any length while edits are made. They are cut to their fields only when
    // index_record_of or write_likely_board assigns them.
    std::string name, name_line2, birthday, address, address_line2, phone;
};

std::string digits_text(std::uint64_t value, int width) {
    Text t;
    t.number(value, width);
    return std::string(t.view());
}

std::string birthday_text(Rng& rng) {
    static constexpr std::array<std::uint32_t, 12> month_days = {31, 28, 31, 30, 31, 30,
                                                                 31, 31, 30, 31, 30, 31};
    std::uint32_t year = rng.below(100);
    std::uint32_t month = rng.between(1, 12);
    std::uint32_t days = month_days[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
    return digits_text(month, 2) + "/" + digits_text(rng.between(1, days), 2) + "/" +
           digits_text(year, 2);
}

/// Area code, exchange and line as digits; the phone is written in one of the usual styles.
std::string phone_text(std::string_view area, std::string_view exchange, std::string_view line,
                       std::uint32_t style) {
    // style runs from 0 to 99, so the bands are percentages: 75 with dashes, 10 with parentheses,
    // 5 with dots, 5 run together and 5 without the area code. Passing a style below 95, as the
    // separator edit does, keeps the area code.
    std::string s;
    if (style < 75)
        s.append(area).append("-").append(exchange).append("-").append(line);
    else if (style < 85)
        s.append("(").append(area).append(") ").append(exchange).append("-").append(line);
    else if (style < 90)
        s.append(area).append(".").append(exchange).append(".").append(line);
    else if (style < 95)
        s.append(area).append(exchange).append(line);
    else
        s.append(exchange).append("-").append(line); // no area code
    return s;
}

std::string random_phone(Rng& rng) {
    std::string area = rng.percent(60) ? std::string(rng.pick(area_codes))
                                       : digits_text(rng.between(201, 989), 3);
    return phone_text(area, digits_text(rng.between(200, 999), 3), digits_text(rng.below(10000), 4),
                      rng.below(100));
}

std::string first_name(Rng& rng, const LikelyLists& lists) {
    return std::string(likely_first_names[lists.first.pick(rng)]);
}

std::string full_name(Rng& rng, const LikelyLists& lists, const std::string& last) {
    std::string name = first_name(rng, lists);
    // An initial makes a name of three words. Such users are passed over when newcomer_cast looks
    // for a common name, which must have exactly two.
    if (rng.percent(12))
        name += std::string(" ") + static_cast<char>('A' + rng.below(26));
    return name + " " + last;
}

void new_address(Rng& rng, const LikelyLists& lists, Fields& f) {
    std::string a = std::to_string(house_number(rng)) + " ";
    // One roll settles long or short words for direction, street type and apartment together, so a
    // fresh address reads N MAIN ST or NORTH MAIN STREET. A mix of the two comes only from later
    // edits.
    bool long_words = rng.percent(25);
    if (rng.percent(15)) {
        const WordForms& d = street_words[street_suffix_forms + rng.below(4)];
        a.append(long_words ? d.long_form : d.short_form).append(" ");
    }
    a += street_name(lists.street.pick(rng));
    const WordForms& suffix = street_words[rng.below(street_suffix_forms)];
    a.append(" ").append(long_words ? suffix.long_form : suffix.short_form);
    if (rng.percent(10))
        a.append(" ").append(apartment_words[long_words]).append(" ").append(
            std::to_string(rng.between(1, 350)));
    // Both address fields are replaced together, and the other fields of f stay as they were. The
    // moved edit relies on that.
    f.address = a;
    const City& city = cities[rng.below(cities.size())];
    f.address_line2 = std::string(city.name) + ", " + std::string(city.state) + " " +
                      digits_text(city.zip + rng.below(60), 5);
}

/// A new person, nobody else.
Fields base_person(Rng& rng, const LikelyLists& lists) {
    Fields f;
    f.name = full_name(rng, lists, surname(lists.last.pick(rng)));
    std::uint32_t kind = rng.below(100);
    if (kind < 8)
        f.name_line2 = "C/O " + first_name(rng, lists) + " " + surname(lists.last.pick(rng));
    else if (kind < 20)
        f.name_line2 = rng.pick(companies);
    else if (kind < 26)
        f.name_line2 = "PO BOX " + std::to_string(rng.between(1, 9999));
    f.birthday = birthday_text(rng);
    // The birthday is drawn first and then cleared in 2% of cases. The phone goes the same way,
    // and the address is cleared in 5 of 1000. These blanks in the index are what newcomer_cast
    // searches for when it casts a blank stranger.
    if (rng.percent(2))
        f.birthday.clear();
    new_address(rng, lists, f);
    if (rng.below(1000) < 5)
        f.address.clear();
    f.phone = random_phone(rng);
    if (rng.percent(2))
        f.phone.clear();
    return f;
}

std::string last_word(const std::string& name) {
    // JOHN A SMITH gives SMITH. A name without a blank comes back whole.
    auto at = name.rfind(' ');
    return at == std::string::npos ? name : name.substr(at + 1);
}

/// Another member of the household: same last name, address, line 2 and phone.
Fields household_member(Rng& rng, const LikelyLists& lists, const Fields& of, bool twin) {
    // Starts from a full copy, so whatever is not redrawn below is shared. The name is drawn again
    // until its first word differs, since the same first name in the same house would look like
    // the same person.
    Fields f = of;
    std::string first_of = of.name.substr(0, of.name.find(' '));
    do
        f.name = full_name(rng, lists, last_word(of.name));
    while (f.name.substr(0, f.name.find(' ')) == first_of);
    // A twin keeps the copied birthday. For anyone else it is drawn until it differs; if the other
    // person's is blank, the first draw already does.
    if (!twin) {
        do
            f.birthday = birthday_text(rng);
        while (f.birthday == of.birthday);
    }
    if (rng.percent(50))
        f.name_line2.clear();
    return f;
}

/// Someone else with the same (common) name.
Fields namesake(Rng& rng, const LikelyLists& lists, const Fields& of) {
    Fields f = base_person(rng, lists);
    // Only the name is taken over. Everything else, blanks included, is what base_person drew for
    // a stranger.
    f.name = of.name;
    return f;
}

/// Someone else with the same last name and town, whose birthday and phone are blank.
Fields blank_stranger(Rng& rng, const LikelyLists& lists, const Fields& of) {
    Fields f = base_person(rng, lists);
    f.name = full_name(rng, lists, last_word(of.name));
    f.address_line2 = of.address_line2;
    f.birthday.clear();
    f.phone.clear();
    return f;
}

// ---- the edit catalogue ------------------------------------------------------------------------

enum class Edit {
    // The values index edit_names and edit_weights, so a new kind needs an entry at the same place
    // in all three lists. The array sizes have to grow with it.
    Keyboard, Insert, Delete, Transpose, BlankInsert, BlankDrop, // typing
    Misread, Respell,                                             // reading and spelling
    Abbreviate, SwapWords, Moved, NewHandle,                      // words
    DigitSlip, DayMonth, YearOff, Separator, AreaCode,            // dates and phones
    Blank,                                                        // a field left blank
};
constexpr std::array<std::string_view, 18> edit_names = {
    "keyboard",   "insert",     "delete", "transpose",  "blank_insert", "blank_drop",
    "misread",    "respell",    "abbreviate", "swap_words", "moved",    "new_handle",
    "digit_slip", "day_month",  "year_off", "separator", "area_code",   "blank"};
// How often each kind is drawn; the edits that take a whole field away are rarer, and a
// duplicate gets at most one of them (a returning user changes one big thing, not all).
constexpr std::array<std::uint32_t, 18> edit_weights = {3, 3, 3, 3, 2, 2, 2, 2, 2,
                                                        2, 1, 1, 3, 2, 2, 2, 1, 1};

bool drastic(Edit e) {
    return e == Edit::Moved || e == Edit::NewHandle || e == Edit::Blank;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

/// A position in [1, size) whose character passes `fits`, or npos.
template <class Fits> std::size_t pick_position(Rng& rng, const std::string& s, Fits fits) {
    // Collects all positions that fit and then draws one of them, so each is equally likely and
    // one draw is enough. If none fits, nothing is drawn. The search starts at 1, which keeps the
    // first character out of the slips that use it.
    std::vector<std::size_t> at;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (fits(i))
            at.push_back(i);
    if (at.empty())
        return std::string::npos;
    return at[rng.below(static_cast<std::uint32_t>(at.size()))];
}

/// Replaces one occurrence (past the first character) of a `from` with its `to`.
bool replace_one(Rng& rng, std::string& s,
                 std::span<const std::pair<std::string_view, std::string_view>> table) {
    // Every matching pair of position and row is one candidate. MILLER has four under the
    // respellings: LL to L, L to LL at either L, and R to RR. compare stops at the end of the
    // text, so RN does not match a final R.
    std::vector<std::pair<std::size_t, std::size_t>> found; // position, table row
    for (std::size_t i = 1; i < s.size(); ++i)
        for (std::size_t r = 0; r < table.size(); ++r)
            if (s.compare(i, table[r].first.size(), table[r].first) == 0)
                found.emplace_back(i, r);
    if (found.empty())
        return false;
    auto [at, row] = found[rng.below(static_cast<std::uint32_t>(found.size()))];
    s.replace(at, table[row].first.size(), table[row].second);
    return true;
}

// Each swap stands here in both directions, because replace_one reads a row from left to right
// only.
constexpr std::pair<std::string_view, std::string_view> misreadings[] = {
    {"0", "O"}, {"O", "0"}, {"1", "I"}, {"1", "L"}, {"I", "1"}, {"L", "1"},
    {"5", "S"}, {"S", "5"}, {"8", "B"}, {"B", "8"}, {"RN", "M"}, {"M", "RN"}};
constexpr std::pair<std::string_view, std::string_view> respellings[] = {
    {"PH", "F"}, {"F", "PH"}, {"CK", "K"}, {"K", "CK"}, {"LL", "L"}, {"TT", "T"},
    {"SS", "S"}, {"NN", "N"}, {"RR", "R"}, {"MM", "M"}, {"L", "LL"}, {"T", "TT"},
    {"S", "SS"}, {"N", "NN"}, {"R", "RR"}, {"EE", "E"}, {"OO", "O"}};

std::vector<std::string> words_of(const std::string& s) {
    std::vector<std::string> words;
    // Runs of blanks count as one break and give no empty words. Passing a text through words_of
    // and join_words therefore also closes double blanks.
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = s.find(' ', i);
        if (j == std::string::npos)
            j = s.size();
        if (j > i)
            words.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return words;
}

std::string join_words(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words)
        s += (s.empty() ? "" : " ") + w;
    return s;
}

std::string digits_of(const std::string& s) {
    std::string d;
    for (char c : s)
        if (is_digit(c))
            d += c;
    return d;
}

/// Birthday MM, DD and YY when the text holds six digits.
bool birthday_parts(const std::string& b, std::string& mm, std::string& dd, std::string& yy) {
    // Looks at the digits and ignores what stands between them: 03/04/75, 03-04-75 and 030475 all
    // give 03, 04 and 75. 3/4/75 has only four digits and is refused, with the three results left
    // as they were.
    std::string d = digits_of(b);
    if (d.size() != 6)
        return false;
    mm = d.substr(0, 2), dd = d.substr(2, 2), yy = d.substr(4, 2);
    return true;
}

std::string& text_field(Fields& f, Rng& rng, bool with_line2) {
    // The name gets 50%, the address 35%, address_line2 8% and name_line2 7%; an empty name_line2
    // passes its share to address_line2. With with_line2 false, the address takes the whole second
    // half. The result refers to a member of f, so writing to it changes the person.
    std::uint32_t roll = rng.below(100);
    if (roll < 50)
        return f.name;
    if (roll < 85 || !with_line2)
        return f.address;
    if (roll < 93 || f.name_line2.empty())
        return f.address_line2;
    return f.name_line2;
}

const char* field_name(const Fields& f, const std::string& s) {
    // Compares addresses and not contents, because two fields can hold the same text. s has to be
    // a member of this very f: a reference into a copy would come out as phone.
    if (&s == &f.name)
        return "name";
    if (&s == &f.name_line2)
        return "name_line2";
    if (&s == &f.birthday)
        return "birthday";
    if (&s == &f.address)
        return "address";
    if (&s == &f.address_line2)
        return "address_line2";
    return "phone";
}

/// Applies one edit of kind `e` to a field the kind fits; the name of the field it changed, or
/// nullptr when the kind fits no field of this person.
const char* apply_edit(Rng& rng, const LikelyLists& lists, Edit e, Fields& f) {
    // A case either changes f and returns a field name, or returns nullptr with f as it was.
    // edit_person counts on that when it tries another kind after a failure. The draws made on the
    // way are spent in both cases.
    switch (e) {
    case Edit::Keyboard: {
        std::string& s = text_field(f, rng, true);
        auto at = pick_position(rng, s, [&](std::size_t i) {
            return !keyboard_neighbours(s[i]).empty();
        });
        if (at == std::string::npos)
            return nullptr;
        auto n = keyboard_neighbours(s[at]);
        s[at] = n[rng.below(static_cast<std::uint32_t>(n.size()))];
        return field_name(f, s);
    }
    case Edit::Insert: {
        std::string& s = text_field(f, rng, true);
        if (s.size() < 2)
            return nullptr;
        // The position may equal the size, and the character then goes on the end. What goes in
        // follows the character on its left: seven times in ten a key beside it, otherwise a digit
        // after a digit and a letter after a letter.
        std::size_t at = rng.between(1, static_cast<std::uint32_t>(s.size()));
        char near = s[at - 1];
        auto n = keyboard_neighbours(near);
        char c = !n.empty() && rng.percent(70) ? n[rng.below(static_cast<std::uint32_t>(n.size()))]
                 : is_digit(near)              ? static_cast<char>('0' + rng.below(10))
                                               : static_cast<char>('A' + rng.below(26));
        if (near == ' ')
            c = static_cast<char>('A' + rng.below(26));
        s.insert(at, 1, c);
        return field_name(f, s);
    }
    case Edit::Delete: {
        std::string& s = text_field(f, rng, true);
        auto at = pick_position(rng, s, [&](std::size_t i) { return s[i] != ' '; });
        // Blanks are left to the blank_drop edit. A text of fewer than three characters is
        // refused, so at least two remain.
        if (at == std::string::npos || s.size() < 3)
            return nullptr;
        s.erase(at, 1);
        return field_name(f, s);
    }
    case Edit::Transpose: {
        std::string& s = text_field(f, rng, true);
        // Equal neighbours are passed over because swapping them would change nothing while the
        // truth file still named an edit. Blanks are passed over because that would move a break
        // between words.
        auto at = pick_position(rng, s, [&](std::size_t i) {
            return i + 1 < s.size() && s[i] != s[i + 1] && s[i] != ' ' && s[i + 1] != ' ';
        });
        if (at == std::string::npos)
            return nullptr;
        std::swap(s[at], s[at + 1]);
        return field_name(f, s);
    }
    case Edit::BlankInsert: {
        std::string& s = text_field(f, rng, false);
        // Splits a word, so neither side may already be a blank, and at least two characters have
        // to stand before and behind the new one. A text of just SMITH can become SM ITH or SMI
        // TH.
        auto at = pick_position(rng, s, [&](std::size_t i) {
            return i >= 2 && i + 2 <= s.size() && s[i - 1] != ' ' && s[i] != ' ';
        });
        if (at == std::string::npos)
            return nullptr;
        s.insert(at, 1, ' ');
        return field_name(f, s);
    }
    case Edit::BlankDrop: {
        std::string& s = text_field(f, rng, true);
        auto at = pick_position(rng, s, [&](std::size_t i) { return s[i] == ' '; });
        if (at == std::string::npos)
            return nullptr;
        s.erase(at, 1);
        return field_name(f, s);
    }
    case Edit::Misread: {
        std::uint32_t roll = rng.below(100);
        // Shares of 35, 35, 15 and 15 percent. replace_one finds nothing in an empty field, and
        // the kind then counts as not fitting.
        std::string& s = roll < 35 ? f.name : roll < 70 ? f.address : roll < 85 ? f.phone
                                                                                : f.address_line2;
        return replace_one(rng, s, misreadings) ? field_name(f, s) : nullptr;
    }
    case Edit::Respell: {
        std::string& s = rng.percent(65) ? f.name : f.address;
        return replace_one(rng, s, respellings) ? field_name(f, s) : nullptr;
    }
    case Edit::Abbreviate: {
        if (rng.percent(50)) {
            auto words = words_of(f.name);
            // A first word of one letter is already as short as it gets, and a name of one word
            // has nothing that could be left standing behind the initial.
            if (words.size() < 2 || words[0].size() < 2)
                return nullptr;
            words[0].resize(1); // JOHN SMITH -> J SMITH
            f.name = join_words(words);
            return "name";
        }
        auto words = words_of(f.address);
        std::vector<std::size_t> at;
        // Starts at the second word, which leaves the house number out. Words are compared without
        // regard to their place, so a street that is itself named NORTH can turn into N.
        for (std::size_t i = 1; i < words.size(); ++i)
            for (const WordForms& w : street_words)
                if (w.short_form != w.long_form &&
                    (words[i] == w.short_form || words[i] == w.long_form))
                    at.push_back(i);
        if (at.empty())
            return nullptr;
        std::size_t i = at[rng.below(static_cast<std::uint32_t>(at.size()))];
        for (const WordForms& w : street_words)
            if (words[i] == w.short_form || words[i] == w.long_form) {
                // Turns the word into its other form: ST becomes STREET, and STREET becomes ST.
                // The break matters, because the loop would otherwise go on comparing the word it
                // has just changed.
                words[i] = std::string(words[i] == w.short_form ? w.long_form : w.short_form);
                break;
            }
        f.address = join_words(words);
        return "address";
    }
    case Edit::SwapWords: {
        auto words = words_of(f.name);
        if (words.size() < 2)
            return nullptr;
        std::string last = words.back();
        words.pop_back();
        // JOHN A SMITH becomes SMITH JOHN A or SMITH, JOHN A, each half of the time.
        f.name = last + (rng.percent(50) ? ", " : " ") + join_words(words); // SMITH, JOHN
        return "name";
    }
    case Edit::Moved: {
        // new_address replaces address_line2 as well, but the truth file names only the address.
        new_address(rng, lists, f);
        return "address";
    }
    case Edit::NewHandle: {
        f.name = std::string(rng.pick(handles));
        if (rng.percent(30))
            f.name += " " + std::to_string(rng.between(1, 99));
        return "name";
    }
    case Edit::DigitSlip: {
        std::string& s = rng.percent(50) ? f.birthday : f.phone;
        auto at = pick_position(rng, s, [&](std::size_t i) { return is_digit(s[i]); });
        if (at == std::string::npos)
            return nullptr;
        char c;
        // Drawn again until the digit differs, so that the edit named in the truth file is a real
        // change.
        do
            c = static_cast<char>('0' + rng.below(10));
        while (c == s[at]);
        s[at] = c;
        return field_name(f, s);
    }
    case Edit::DayMonth: {
        std::string mm, dd, yy;
        // Both parts have two digits, so comparing them as text orders them like numbers. 03/11/75
        // becomes 11/03/75. 03/25/75 is refused because there is no month 25, and 05/05/75 because
        // the swap would not show.
        if (!birthday_parts(f.birthday, mm, dd, yy) || dd == mm || dd > "12" || dd == "00")
            return nullptr;
        f.birthday = dd + "/" + mm + "/" + yy;
        return "birthday";
    }
    case Edit::YearOff: {
        std::string mm, dd, yy;
        if (!birthday_parts(f.birthday, mm, dd, yy))
            return nullptr;
        int year = (yy[0] - '0') * 10 + (yy[1] - '0');
        // Adding 99 and taking the remainder steps back one year without going below zero: 75
        // becomes 76 or 74, and 00 becomes 01 or 99.
        year = (year + (rng.percent(50) ? 1 : 99)) % 100;
        f.birthday = mm + "/" + dd + "/" + digits_text(static_cast<std::uint64_t>(year), 2);
        return "birthday";
    }
    case Edit::Separator: {
        if (rng.percent(50)) {
            std::string mm, dd, yy;
            if (!birthday_parts(f.birthday, mm, dd, yy))
                return nullptr;
            std::string was = f.birthday;
            std::uint32_t style = rng.below(4);
            if (style == 0)
                f.birthday = mm + "-" + dd + "-" + yy;
            else if (style == 1)
                f.birthday = mm + "." + dd + "." + yy;
            else if (style == 2)
                f.birthday = mm + dd + yy;
            else {
                // Drops a leading zero from month and day: 03/04/75 becomes 3/4/75. 11/12/75 has
                // none to drop, so the text stays the same and the comparison below reports that
                // no edit was made.
                auto drop = [](const std::string& two) { return two[0] == '0' ? two.substr(1) : two; };
                f.birthday = drop(mm) + "/" + drop(dd) + "/" + yy;
            }
            return f.birthday == was ? nullptr : "birthday";
        }
        std::string d = digits_of(f.phone);
        if (d.size() != 10)
            return nullptr;
        std::string was = f.phone;
        // Writes the same ten digits in a style below 95, which keeps the area code; dropping it
        // is an edit kind of its own. The style drawn can be the one the phone already has, hence
        // the comparison with the old text.
        f.phone = phone_text(d.substr(0, 3), d.substr(3, 3), d.substr(6), rng.below(95));
        return f.phone == was ? nullptr : "phone";
    }
    case Edit::AreaCode: {
        std::string d = digits_of(f.phone);
        // Needs all ten digits. A phone that was written without an area code has seven and is
        // refused.
        if (d.size() != 10)
            return nullptr;
        f.phone = d.substr(3, 3) + "-" + d.substr(6);
        return "phone";
    }
    case Edit::Blank: {
        std::uint32_t roll = rng.below(100);
        std::string& s = roll < 35 ? f.birthday : roll < 70 ? f.phone : roll < 90 ? f.address
                                                                                  : f.address_line2;
        // A field that is blank already cannot lose anything, so the kind does not fit and
        // edit_person looks for another.
        if (s.empty())
            return nullptr;
        s.clear();
        return field_name(f, s);
    }
    }
    return nullptr;
}

/// 1 + Poisson(1) edits, at most four; their names as "kind:field" words.
std::string edit_person(Rng& rng, const LikelyLists& lists, Fields& f) {
    // P(k <= 0, 1, 2) of Poisson(1), in 2^32nds.
    static constexpr std::array<std::uint64_t, 3> poisson = {1580030169, 3160060338, 3950075422};
    // Compares 32 random bits with the running chances: a roll of 2000000000 passes the first
    // bound only and gives 2 edits. One, two, three and four edits come up in about 37, 37, 18 and
    // 8 percent of cases, the last taking in the whole tail of the distribution.
    std::uint64_t roll = rng.next() >> 32;
    int count = 1;
    for (std::uint64_t bound : poisson)
        count += roll >= bound;
    std::uint32_t weight_total = 0;
    for (auto w : edit_weights)
        weight_total += w;
    auto draw = [&] {
        // Walks along the weights, which add up to 37. A pick of 13 loses 3 four times, and the 1
        // that is left falls within the next weight, so the result is index 4, blank_insert.
        std::uint32_t pick = rng.below(weight_total);
        std::size_t k = 0;
        while (pick >= edit_weights[k])
            pick -= edit_weights[k++];
        return static_cast<Edit>(k);
    };
    // The drastic edit first, so that no later slip is made to a field it then replaces.
    std::vector<Edit> kinds;
    bool had_drastic = false;
    while (static_cast<int>(kinds.size()) < count) {
        Edit e = draw();
        // A second drastic kind is drawn again and not merely dropped, so the number of edits
        // stays as rolled.
        if (drastic(e) && had_drastic)
            continue;
        had_drastic = had_drastic || drastic(e);
        kinds.insert(drastic(e) ? kinds.begin() : kinds.end(), e);
    }
    std::string names;
    for (Edit e : kinds) {
        const char* changed = apply_edit(rng, lists, e, f);
        // Tries up to 50 further kinds, none of them drastic, so the limit of one drastic edit
        // holds here too. e is overwritten, which makes the name added below that of the edit
        // really made. If nothing fits, the edit is left out and the result names fewer than were
        // rolled.
        for (int tries = 0; !changed && tries < 50; ++tries) { // the kind fits no field: another
            do
                e = draw();
            while (drastic(e));
            changed = apply_edit(rng, lists, e, f);
        }
        if (changed)
            names += (names.empty() ? "" : " ") +
                     std::string(edit_names[static_cast<std::size_t>(e)]) + ":" + changed;
    }
    return names;
}

// ---- who is who ---------------------------------------------------------------------------------

enum class Role { New, Duplicate, Identical, Household, Twin, Namesake, BlankFields };
// Indexed by Role in truth_line, so the order has to follow the enum.
constexpr std::array<std::string_view, 7> role_names = {
    "new", "duplicate", "identical", "household", "twin", "namesake", "blank"};

// These are cast to Stream for record_rng; starting at 11 keeps them clear of the values 1 to 4
// used there. The role of an index record has a stream apart from its fields, so index_cast can
// look up a role without touching the draws that make the fields.
enum class LikelyStream : std::uint64_t { IndexRole = 11, Index, Signup, Candidate };

// family_line uses the type as well: there source is a person in the line, and role is the link
// that leads up to that person.
struct Cast {
    Role role = Role::New;
    std::uint64_t source = 0; // the index record (from 0) it copies or resembles
};

// Works out who an index record is from the seed and its number each time it is asked; only the
// word tables and two lookup vectors are stored. other_records and families start empty and have
// to be filled and sorted before records_of_person or family_records is called. The other methods
// do not read them.
struct LikelyBoard {
    std::uint64_t seed;
    std::uint64_t index;
    LikelyLists lists;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> other_records; // (person, record)
    // Families of the index: persons joined by household, twin and namesake links, each
    // listed as (first person of the family, record), sorted.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> families;

    /// Index records: 1% another account of an earlier user (0.1% byte-identical), 0.5%
    /// household members, 0.1% twins and 0.3% namesakes of an earlier user.
    Cast index_cast(std::uint64_t record) const {
        // The first record has nobody before it, and the remainder below would divide by zero.
        if (record == 0)
            return {};
        Rng rng = record_rng(seed, static_cast<Stream>(LikelyStream::IndexRole), record);
        std::uint32_t roll = rng.below(10000);
        // The source is always below record, so every chain of sources runs downwards and comes to
        // an end. This is what stops the recursion through person and index_fields, and the loop
        // in family_line.
        std::uint64_t source = rng.next() % record;
        Role role = roll < 100   ? Role::Duplicate
                    : roll < 110 ? Role::Identical
                    : roll < 160 ? Role::Household
                    : roll < 170 ? Role::Twin
                    : roll < 200 ? Role::Namesake
                                 : Role::New;
        if (role == Role::New)
            return {};
        // person asks index_cast about the source in turn. What comes back is a record that is
        // itself neither a duplicate nor identical, so all further accounts of a person point
        // straight at one record and never at each other.
        if (role == Role::Duplicate || role == Role::Identical)
            source = person(source); // another account of the person, not of the account
        return {role, source};
    }

    /// The person behind index record `record`: its first record.
    std::uint64_t person(std::uint64_t record) const {
        Cast c = index_cast(record);
        // One step is enough, because index_cast has already followed the accounts down to the
        // person's first record.
        return c.role == Role::Duplicate || c.role == Role::Identical ? c.source : record;
    }

    Fields index_fields(std::uint64_t record, std::string* edits = nullptr) const {
        // Starts the record's generator afresh on every call, so the stored record and each later
        // copy of it begin from the same fields. edits, where given, is written only if the record
        // is a duplicate, so the caller has to pass an empty string.
        Rng rng = record_rng(seed, static_cast<Stream>(LikelyStream::Index), record);
        return cast_fields(index_cast(record), rng, edits);
    }

    Fields cast_fields(const Cast& c, Rng& rng, std::string* edits) const {
        switch (c.role) {
        case Role::New:
            return base_person(rng, lists);
        case Role::Duplicate: {
            // The source can itself carry edits or have been made beside somebody else, and
            // index_fields then goes further down. The edits returned here are only those added on
            // top of the source.
            Fields f = index_fields(c.source);
            std::string e = edit_person(rng, lists, f);
            if (edits)
                *edits = e;
            return f;
        }
        case Role::Identical:
            return index_fields(c.source);
        case Role::Household:
        case Role::Twin:
            return household_member(rng, lists, index_fields(c.source), c.role == Role::Twin);
        case Role::Namesake:
            return namesake(rng, lists, index_fields(c.source));
        case Role::BlankFields:
            return blank_stranger(rng, lists, index_fields(c.source));
        }
        return {};
    }

    /// Applicants and candidates: 10% known users again, 1.5% household members, 0.2% twins,
    /// 1.5% namesakes with common names, 1% strangers with blank fields beside a user with
    /// blanks.
    Cast newcomer_cast(Rng& rng) const {
        if (index == 0)
            return {};
        std::uint32_t roll = rng.below(1000);
        // source is a record and not a person, so a known user can come back from a second account
        // that already has slips of its own. newcomer_truth sorts out the other accounts.
        std::uint64_t source = rng.next() % index;
        if (roll < 100)
            return {Role::Duplicate, source};
        if (roll < 115)
            return {Role::Household, source};
        if (roll < 117)
            return {Role::Twin, source};
        if (roll < 132) {
            // Looks for a user whose name is just two common words. After 100 misses the source
            // drawn last is used without being tested, so a small index can give a namesake with a
            // rare name.
            for (int tries = 0; tries < 100; ++tries, source = rng.next() % index) {
                Fields f = index_fields(source);
                auto words = words_of(f.name);
                if (words.size() == 2 && common_name(words[0], words[1]))
                    break;
            }
            return {Role::Namesake, source};
        }
        if (roll < 142) {
            // About 4% of new people lack the birthday or the phone, so 200 draws nearly always
            // find one in a large index. When they do not, the last source drawn is taken as it
            // is.
            for (int tries = 0; tries < 200; ++tries, source = rng.next() % index) {
                Fields f = index_fields(source);
                if (f.birthday.empty() || f.phone.empty())
                    break;
            }
            return {Role::BlankFields, source};
        }
        return {};
    }

    static bool common_name(const std::string& first, const std::string& last) {
        // Looks only at the first n entries, so n must not exceed the length of either list.
        auto top = [](auto& list, const std::string& w, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                if (list[i] == w)
                    return true;
            return false;
        };
        return top(likely_first_names, first, 20) && top(likely_last_names, last, 20);
    }

    /// The person a household member, twin or namesake person `p` was made beside, and how.
    std::optional<Cast> relative_link(std::uint64_t p) const {
        // p has to be a person's first record, as person returns it. Such a record is never a
        // duplicate or an identical copy, which leaves New and the three kinds of relative.
        Cast c = index_cast(p);
        if (c.role == Role::New)
            return std::nullopt;
        return Cast{c.role, person(c.source)};
    }

    /// The persons from `p` up to the first of its family, with the link each was made by.
    std::vector<Cast> family_line(std::uint64_t p) const {
        // If person 9 was made as a household member of 4, and 4 as a twin of 1, the line is {New,
        // 9}, {Household, 4}, {Twin, 1}. Each role tells how the person one place earlier is
        // linked to this one. The last entry is the first person of the family.
        std::vector<Cast> line{{Role::New, p}};
        while (auto link = relative_link(line.back().source))
            line.push_back({link->role, link->source});
        return line;
    }

    /// What two persons of one family are to each other: twins only when every link between
    /// them is a twin's (the birthday carries along), households when all are households or
    /// twins (address and phone carry along), namesakes or blank strangers as soon as one link
    /// is.
    static Role kinship(std::vector<Cast> a, std::vector<Cast> b) {
        // Both lines have to end at the same first person. The shared upper part is cut off down
        // to the nearest common person: for 9, 4, 1 and 7, 4, 1 the entry 1 goes, leaving 9, 4 and
        // 7, 4. The link from 4 to 1 then has no say in what 9 and 7 are to each other. The lines
        // are taken by value because they are shortened here.
        while (a.size() > 1 && b.size() > 1 && a[a.size() - 2].source == b[b.size() - 2].source) {
            a.pop_back();
            b.pop_back();
        }
        Role kin = Role::Twin;
        for (const auto* line : {&a, &b}) // link i+1 leads from person i up to person i+1
            for (std::size_t i = 0; i + 1 < line->size(); ++i) {
                Role link = (*line)[i + 1].role;
                if (link == Role::Namesake || link == Role::BlankFields)
                    return link;
                // Lowers the answer from twin to household, but the loop goes on, because a
                // namesake link further along still decides the matter.
                if (link == Role::Household)
                    kin = Role::Household;
            }
        return kin;
    }

    /// Every record of the family of person `p` but p's own, each with what its person is to
    /// a person whose line up the family is `from`.
    std::vector<std::pair<std::uint64_t, Role>> family_records(std::uint64_t p,
                                                               const std::vector<Cast>& from) const {
        std::vector<std::pair<std::uint64_t, Role>> out;
        // The last entry of from names the family. A pair with record 0 sorts before or at the
        // family's first entry, so lower_bound lands there. Records of p are left out because they
        // are the same person, and records_of_person lists them.
        std::uint64_t first = from.back().source;
        auto it = std::lower_bound(families.begin(), families.end(),
                                   std::pair<std::uint64_t, std::uint64_t>(first, 0));
        for (; it != families.end() && it->first == first; ++it) {
            std::uint64_t q = person(it->second);
            if (q != p)
                out.emplace_back(it->second, kinship(from, family_line(q)));
        }
        return out;
    }

    /// Every record of the person behind `record`, in record order.
    std::vector<std::uint64_t> records_of_person(std::uint64_t record) const {
        std::uint64_t p = person(record);
        // p has the lowest record number among its accounts and the pairs are sorted, so the list
        // rises. write_likely_board relies on that to stop early.
        std::vector<std::uint64_t> all{p};
        auto it = std::lower_bound(other_records.begin(), other_records.end(),
                                   std::pair<std::uint64_t, std::uint64_t>(p, 0));
        for (; it != other_records.end() && it->first == p; ++it)
            all.push_back(it->second);
        return all;
    }
};

IndexRecord index_record_of(const Fields& f) {
    IndexRecord r;
    assign(r.name, f.name);
    assign(r.name_line2, f.name_line2);
    assign(r.birthday, f.birthday);
    assign(r.address, f.address);
    assign(r.address_line2, f.address_line2);
    assign(r.phone, f.phone);
    // Taken from the stored phone, so a slip in its last digits shows in phone4 as well, and the
    // two fields of a record agree.
    auto phone4 = phone4_of(field(r.phone));
    std::memcpy(r.phone4, phone4.data(), phone4.size());
    return r;
}

void truth_line(Output& out, std::uint64_t new_record, std::uint64_t old_record, Role role,
                std::string_view edits) {
    Text t;
    t.number(new_record).add(',').number(old_record).add(',').add(role_names[static_cast<int>(role)]);
    // The edits go straight to the output and not through t, where a long list could be cut at 240
    // bytes. The line ends in LF alone, unlike those of Output::line.
    out.write(t.view());
    out.write(",");
    out.write(edits);
    out.write("\n");
}

constexpr std::string_view truth_header = "new_record,old_record,class,edits\n";

/// Writes the truth of one newcomer (record `record`, from 0) with cast `c`.
constexpr std::uint64_t no_index_person = ~std::uint64_t{0};

/// Writes the truth of one newcomer (record `record`, from 0) with cast `c`: a user who comes
/// back pairs with each of the user's accounts, a hard negative with the user it was made
/// beside; either stands beside the rest of that user's family (household members, twins,
/// namesakes) as well.
void newcomer_truth(const LikelyBoard& board, Output& truth, std::uint64_t record, const Cast& c,
                    const std::string& edits) {
    // A stranger has no true pair, so the truth file says nothing about the record.
    if (c.role == Role::New)
        return;
    std::uint64_t p = board.person(c.source);
    std::vector<Cast> line = board.family_line(p);
    if (c.role == Role::Duplicate) {
        for (std::uint64_t other : board.records_of_person(c.source))
            truth_line(truth, record + 1, other + 1, c.role,
                       other == c.source ? edits : edits + " other_account");
    } else {
        truth_line(truth, record + 1, c.source + 1, c.role, "");
        for (std::uint64_t other : board.records_of_person(c.source))
            if (other != c.source)
                truth_line(truth, record + 1, other + 1, c.role, "other_account");
        // Puts the newcomer at the foot of the line. For a household member made beside person 4
        // it now begins {New, newcomer}, {Household, 4}, so kinship counts the link to person 4
        // too. The newcomer's number is all ones, which equals no index record and so is never
        // taken for a shared relative. A returning user needs none of this, being person p.
        line.insert(line.begin(), Cast{Role::New, no_index_person});
        line[1].role = c.role;
    }
    for (auto [other, kin] : board.family_records(p, line))
        truth_line(truth, record + 1, other + 1, kin, "other_account");
}

void write_likely_board(const Plan& plan, const std::filesystem::path& dir) {
    LikelyBoard board{plan.seed, plan.index, {}, {}, {}};
    // Fills both lookup vectors before any file is written. person and family_line may be used
    // here because they do not read the vectors. Sorting has to follow, as lower_bound would miss
    // entries in an unsorted vector.
    for (std::uint64_t j = 0; j < plan.index; ++j) {
        Cast c = board.index_cast(j);
        if (c.role == Role::Duplicate || c.role == Role::Identical)
            board.other_records.emplace_back(c.source, j);
        board.families.emplace_back(board.family_line(board.person(j)).back().source, j);
    }
    std::sort(board.other_records.begin(), board.other_records.end());
    std::sort(board.families.begin(), board.families.end());

    {
        // The braces end the life of these two outputs, and with them their buffers, before the
        // next pair is opened.
        Output index(dir / "userid.dta");
        Output truth(dir / "truth-within.csv");
        truth.write(truth_header);
        for (std::uint64_t j = 0; j < plan.index; ++j) {
            std::string edits;
            Fields f = board.index_fields(j, &edits);
            IndexRecord r = index_record_of(f);
            index.write(r.bytes(), sizeof r);
            Cast c = board.index_cast(j);
            // Earlier records of other people of the family: the one a household member, twin
            // or namesake was made beside, and the rest.
            std::uint64_t p = board.person(j);
            // family_records also returns later records. Keeping those below j lists each pair
            // once, with the later record in first place. The edits column stays empty only for
            // the record that j was made beside.
            for (auto [other, kin] : board.family_records(p, board.family_line(p)))
                if (other < j)
                    truth_line(truth, j + 1, other + 1, kin,
                               other == c.source && p == j ? "" : "other_account");
            if (c.role != Role::Duplicate && c.role != Role::Identical)
                continue;
            // Every earlier record of the same person pairs with this one.
            for (std::uint64_t other : board.records_of_person(j)) {
                // The records come in rising order, so the first one that is not below j ends the
                // list.
                if (other >= j)
                    break;
                std::string these = edits;
                Role role = c.role;
                // Neither account is the person's first record, so both may have been edited away
                // from it, and the pair carries the edits of both. The class stays identical only
                // if both are untouched copies; one duplicate among them makes the pair a
                // duplicate.
                if (other != c.source) {
                    std::string theirs;
                    board.index_fields(other, &theirs);
                    these += (these.empty() ? "" : " ") + theirs;
                    these += (these.empty() ? "" : " ") + std::string("other_account");
                    if (board.index_cast(other).role != Role::Identical)
                        role = Role::Duplicate;
                }
                truth_line(truth, j + 1, other + 1, role, these);
            }
        }
        index.close();
        truth.close();
    }

    {
        Output out(dir / "hostsys" / "BBSSUP.TXT");
        Output truth(dir / "truth.csv");
        truth.write(truth_header);
        struct {
            SignupRecord s;
            char tail[signup_record_length - sizeof(SignupRecord)];
        } record;
        static_assert(sizeof record == signup_record_length);
        SignupRecord& s = record.s;
        for (std::uint64_t i = 0; i < plan.signups; ++i) {
            std::memset(&record, ' ', sizeof record);
            Rng rng = record_rng(plan.seed, static_cast<Stream>(LikelyStream::Signup), i);
            // The role is drawn first, then the fields, then the answers, all from the sign-up's
            // own generator. Another order would give other data for the same seed.
            Cast c = board.newcomer_cast(rng);
            std::string edits;
            Fields f = board.cast_fields(c, rng, &edits);
            Text head;
            head.number(i + 1);
            assign(s.record_head, head.view());
            assign(s.user_id, f.name);
            assign(s.name_line2, f.name_line2);
            assign(s.address, f.address);
            assign(s.address_line2, f.address_line2);
            assign(s.phone, f.phone);
            assign(s.birthday, f.birthday);
            assign_answers(rng, s);
            out.write(reinterpret_cast<const char*>(&record), sizeof record);
            newcomer_truth(board, truth, i, c, edits);
        }
        out.close();
        truth.close();
    }

    Output out(dir / "userid.dup");
    Output truth(dir / "truth-candidates.csv");
    truth.write(truth_header);
    for (std::uint64_t c = 0; c < plan.candidates; ++c) {
        Rng rng = record_rng(plan.seed, static_cast<Stream>(LikelyStream::Candidate), c);
        Cast cast = board.newcomer_cast(rng);
        // A fresh string for each candidate. cast_fields fills it only for a duplicate, so one
        // kept from the round before would put old edits into the truth of the next.
        std::string edits;
        IndexRecord r = index_record_of(board.cast_fields(cast, rng, &edits));
        out.write(r.bytes(), sizeof r);
        newcomer_truth(board, truth, c, cast, edits);
    }
    out.close();
    truth.close();
}

std::uint64_t parse_count(std::string_view option, std::string_view value) {
    std::uint64_t n = 0;
    // from_chars takes no leading blanks, and no sign for an unsigned number. An empty value, -5
    // or a number past 64 bits gives an error code, and 12x stops before the end of the text,
    // which the second test catches.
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
    // Kept apart from the plan because the default is the number of sign-ups, which is known only
    // when all options have been read.
    std::optional<std::uint64_t> candidates;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string_view arg = argv[i];
            if (arg == "--help") {
                // help_text is a literal, so its data ends in the zero byte that fputs needs.
                // fflush brings a failed write to light, which then gives status 1.
                std::fputs(help_text.data(), stdout);
                return std::fflush(stdout) == 0 ? 0 : 1;
            }
            // If both mode options are given, the later one counts.
            if (arg == "--distinct") {
                plan.mode = Mode::Distinct;
                continue;
            }
            if (arg == "--likely") {
                plan.mode = Mode::Likely;
                continue;
            }
            // Options without a value were dealt with above, so whatever gets here has to have an
            // argument behind it. An unknown word in last place ends here as well, which explains
            // the double wording.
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
        // Keeps the record number at the head of each sign-up within nine digits.
        if (plan.signups > 999'999'999)
            throw std::invalid_argument("--signups is at most 999999999");
        if (plan.mode == Mode::Distinct) {
            // The limits are the sizes of the code spaces: 14776336 phone4 codes for all three
            // files and 419904 digit addresses for sign-ups and candidates together.
            if (plan.signups + plan.index + plan.candidates > wide_phone4_space ||
                plan.signups + plan.candidates > address_digit_space)
                throw std::invalid_argument("sizes too large for --distinct (see --help)");
            // With more matches than records, several would fall on one record: planted 4 over 2
            // records gives the positions 0, 0, 1 and 1.
            if (plan.planted > plan.signups || plan.planted > plan.index ||
                plan.planted > plan.candidates || plan.planted > pow36(2))
                throw std::invalid_argument("--planted exceeds a record count");
        }
    } catch (const std::invalid_argument& e) {
        // A mistake in the options gives status 2, and no file or directory has been touched at
        // that point. Errors while writing give status 1.
        std::fprintf(stderr, "gen: %s\nTry 'gen --help'.\n", e.what());
        return 2;
    }

    try {
        // Creates DIR as well as hostsys below it and accepts both if they exist. It has to come
        // before the writers, because fopen does not make directories.
        std::filesystem::create_directories(dir / "hostsys");
        if (plan.mode == Mode::Likely) {
            write_likely_board(plan, dir);
        } else {
            write_signups(plan, dir);
            write_index(plan, dir);
            write_candidates(plan, dir);
        }
        // These three texts are the same whatever the mode, the seed and the sizes.
        write_text(dir / "board.inf", board_info);
        write_text(dir / "letter.txt", letter_body);
        write_text(dir / "letter2.txt", letter2_body);
    } catch (const std::exception& e) {
        // Files written before the error stay where they are.
        std::fprintf(stderr, "gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
