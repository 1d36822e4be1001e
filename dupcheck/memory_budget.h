#pragma once
// The memory budget of the duplicate screens: SIGNUPKIT_MEMORY, for machines that can give
// more (or must give less) than the default, cut to what the host's limits leave.

#include "host_memory.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace signupkit {

inline constexpr std::string_view memory_variable = "SIGNUPKIT_MEMORY";
/// The whole program's peak resident memory when the variable is unset or empty: 64 MiB.
inline constexpr std::size_t default_memory_budget = std::size_t{64} << 20;
/// What the program holds besides the enumeration (code, file buffers, the report's buffer).
inline constexpr std::size_t memory_outside_screening = std::size_t{8} << 20;
/// The least the enumeration is given, whatever the budget.
inline constexpr std::size_t least_screening_budget = std::size_t{1} << 20;

/// A size in bytes: decimal digits, optionally followed by K, M, G or T (binary multiples,
/// either case, optionally with "B" or "iB" after them). Nothing for anything else, for 0
/// and for sizes past 2^63.
std::optional<std::size_t> parse_memory_size(std::string_view text);

/// The enumeration's budget: the whole program's `setting` (nothing: the default), cut to the
/// control group's limit and to the address space the limit leaves beyond what is mapped
/// now, less what the rest of the program holds; `least_screening_budget` at least.
std::size_t screening_budget(std::optional<std::size_t> setting, const MemoryLimits& limits);

/// screening_budget() of SIGNUPKIT_MEMORY and this process's limits. A value that is not a
/// size throws UsageError; call it before opening files.
std::size_t screening_budget_from_environment();

} // namespace signupkit
