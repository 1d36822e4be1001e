/*
 * Turns scored pairs into two outputs: a fixed-width text report written through a TextWriter, and
 * name/value rows for the CSV. The report is stateful: heading comes first, then pair once for
 * each pair with the LIKELY ones ahead of the REVIEW ones, then footer. The section reached so far
 * is kept in m_section, which pair and footer advance through section. pair_row stands apart from
 * that state and can be called for a pair at any time. Both outputs format scores and weights with
 * bits_text, so the same figure reads alike in each.
 */
#include "report.h"

#include "cp437.h"

#include <cstdlib>

namespace signupkit::likely {

namespace {

// Text longer than width is kept whole, not cut, so an overlong value pushes the columns after it
// to the right.
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width)
        out.append(width - out.size(), ' ');
    return out;
}

std::string right(std::string_view text, std::size_t width) {
    std::string out;
    if (text.size() < width)
        out.assign(width - text.size(), ' ');
    return out.append(text);
}

std::string_view who(Mode mode) {
    switch (mode) {
    case Mode::Signups: return "Applicants of c:\\hostsys\\bbssup.txt against the users of userid.dta";
    case Mode::Candidates: return "Candidates of userid.dup against the users of userid.dta";
    case Mode::Within: return "The users of userid.dta against one another";
    }
    return {};
}

std::string_view band_name(Band band) { return band == Band::Likely ? "LIKELY" : "REVIEW"; }

std::string_view field_label(Field f) {
    switch (f) {
    case Field::Name: return "name";
    case Field::Birthday: return "birthday";
    case Field::Phone: return "phone";
    case Field::Address: return "address";
    default: return field_names[static_cast<std::size_t>(f)];
    }
}

// A field's text for the rows: code page 437 to UTF-8, trailing blanks and NULs dropped.
std::string row_text(std::string_view bytes) {
    // The length 2 is needed: built from the bare literal, the view would end before the NUL and
    // only blanks would be trimmed. A field of nothing but blanks and NULs finds no last byte and
    // gives an empty string.
    std::size_t end = bytes.find_last_not_of(std::string_view(" \0", 2));
    return cp437_to_utf8(bytes.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

} // namespace

// The sign is taken off first because integer division would lose it for small values: -5 gives 0
// whole and 5 hundredths, written "-0.05". The added zero keeps 5 hundredths from reading as .5.
std::string bits_text(std::int32_t hundredths) {
    std::string sign = hundredths < 0 ? "-" : "";
    std::uint32_t v = static_cast<std::uint32_t>(std::abs(hundredths));
    std::string cents = std::to_string(v % 100);
    return sign + std::to_string(v / 100) + "." + (cents.size() < 2 ? "0" : "") + cents;
}

Report::Report(TextWriter& out, const Settings& settings) : m_out(out), m_settings(settings) {}

void Report::heading(std::string_view date) {
    m_out.text("LIKELY DUPLICATE REPORT FOR ").text(date).line_end();
    m_out.text(who(m_settings.mode)).line_end();
    m_out.text("LIKELY at " + bits_text(m_settings.likely) + " bits or more, REVIEW at " +
               bits_text(m_settings.review) + " bits or more; at most " +
               std::to_string(m_settings.top) +
               (m_settings.top == 1 ? " user" : " users") + " per new record")
        .line_end();
    m_out.text(" ").line_end();
}

// Opens every section up to and including band, so a band without pairs still gets its heading.
// m_section only moves forward: a LIKELY pair passed after a REVIEW one would be printed under the
// REVIEW heading.
void Report::section(Band band) {
    while (m_section < static_cast<int>(band)) {
        ++m_section;
        m_out.text(band_name(static_cast<Band>(m_section))).text(" pairs").line_end();
        m_out.text(" ").line_end();
    }
}

void Report::pair(const Pair& p, std::int32_t prior) {
    section(p.band);
    m_out.text(padded(std::string(band_name(p.band)) + " " + right(bits_text(p.score), 8), 16))
        .text("New user " + std::to_string(p.new_record) + ": ")
        .text(field(p.new_shown.name))
        .line_end();
    m_out.text(padded("", 16))
        .text("Old user " + std::to_string(p.old_record) + ": ")
        .text(field(p.old_shown.name))
        .line_end();
    // 88 is the width of a field line before its weight: 2 + 10 + 29 + 1 + 29 + 1 + 16. Change
    // those widths and this one together, here and in the score line, or the figures no longer
    // line up.
    m_out.text(padded("  prior", 88)).text(right(bits_text(prior), 8)).line_end();
    for (Field f : scored_fields) {
        // level and weight are indexed by the Field value, not by the position in scored_fields:
        // Birthday is second in the loop but has index 2, since NameLine2 holds 1.
        auto i = static_cast<std::size_t>(f);
        m_out.text("  ")
            .text(padded(field_label(f), 10))
            .text(padded(raw_field(p.new_shown, f), 29))
            .text(" ")
            .text(padded(raw_field(p.old_shown, f), 29))
            .text(" ")
            .text(padded(level_name(static_cast<Level>(p.level[i])), 16))
            .text(right(bits_text(p.weight[i]), 8))
            .line_end();
    }
    m_out.text(padded("  score", 88)).text(right(bits_text(p.score), 8)).line_end();
    m_out.text(" ").line_end();
}

void Report::footer(const Outcome& o) {
    // Prints the headings still outstanding, so a report with no pairs at all shows both sections
    // before the totals.
    section(Band::Review);
    m_out.text("LIKELY pairs: " + std::to_string(o.pairs[0])).line_end();
    m_out.text("REVIEW pairs: " + std::to_string(o.pairs[1])).line_end();
    m_out.text("New records: " + std::to_string(o.new_records) + "; index records: " +
               std::to_string(o.index_records) + "; pairs scored: " +
               std::to_string(o.candidate_pairs))
        .line_end();
    m_out.text(o.measured_u ? "u measured on random pairs of this board"
                            : "u from the shipped table (an index this small says little)")
        .line_end();
    if (o.skipped.empty()) {
        m_out.text("Key values skipped as too common: none").line_end();
        return;
    }
    m_out.text("Key values skipped as held by more than " + std::to_string(most_key_holders) +
               " users: " + std::to_string(o.skipped.size()))
        .line_end();
    for (const SkippedKey& k : o.skipped)
        m_out.text("  " + k.kind + " " + k.value + ": " + std::to_string(k.holders) + " users")
            .line_end();
}

Row pair_row(const Pair& p) {
    Row row;
    row.emplace_back("band", std::string(band_name(p.band)));
    row.emplace_back("score", bits_text(p.score));
    row.emplace_back("new_record", std::to_string(p.new_record));
    row.emplace_back("old_record", std::to_string(p.old_record));
    row.emplace_back("new_name", row_text(field(p.new_shown.name)));
    row.emplace_back("old_name", row_text(field(p.old_shown.name)));
    // Runs over all six fields, unlike the report, so the second name and address lines get their
    // four columns too. The column names come from field_names, for example "phone_new",
    // "phone_old", "phone_level" and "phone_weight"; renaming an entry there renames the columns.
    for (std::size_t i = 0; i < field_count; ++i) {
        auto f = static_cast<Field>(i);
        std::string name(field_names[i]);
        row.emplace_back(name + "_new", row_text(raw_field(p.new_shown, f)));
        row.emplace_back(name + "_old", row_text(raw_field(p.old_shown, f)));
        row.emplace_back(name + "_level", std::string(level_name(static_cast<Level>(p.level[i]))));
        row.emplace_back(name + "_weight", bits_text(p.weight[i]));
    }
    return row;
}

} // namespace signupkit::likely
