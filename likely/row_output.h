#pragma once
// The pairs as rows on standard output: CSV with a header row, or JSON Lines. Kept behind this
// one interface, so that the shared record views can take its place.

#include "report.h"

namespace signupkit::likely {

enum class RowFormat { None, Csv, Json };

/// Writes `row` to standard output in `format`; the first row of a CSV also writes the header.
class RowOutput {
public:
    explicit RowOutput(RowFormat format) : m_format(format) {}
    void write(const Row& row);
    /// At the end: a CSV without rows still gets its header, the columns of `model`.
    void finish(const Row& model);

private:
    RowFormat m_format;
    bool m_headed = false;
};

} // namespace signupkit::likely
