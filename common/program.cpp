#include "program.h"

#include "exit_codes.h"
#include "host_console.h"
#include "host_signal.h"
#include "open_file.h"
#include "stop.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <variant>
#include <vector>

namespace signupkit {

namespace {
void print_stop(std::string_view program, const Stop& stop) {
    std::string line(program);
    line += ": ";
    if (!stop.name.empty()) {
        line += stop.name;
        line += ": ";
    }
    line += stop_message(stop.kind);
    if (!stop.detail.empty())
        line += " (" + stop.detail + ")";
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

/// Standard output is written through stdio; a flush that fails (a full disk, a closed pipe)
/// must not end the run as a success.
int finish_stdout(std::string_view program) {
    HostError error = flush_standard_output();
    if (!error)
        return 0;
    Stop stop{stop_kind_for_host_error(error), "standard output", host_error_text(error)};
    print_stop(program, stop);
    return stop_exit_code(stop.kind);
}
} // namespace

std::optional<int> read_command_line(int argc, char** argv, const ProgramInfo& info,
                                     const OptionParser& parse_options) {
    prepare_standard_streams();
    keep_running_when_writes_fail();
    argv = program_arguments(argc, argv);
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::string help = help_for_this_host(info.help);
        std::fwrite(help.data(), 1, help.size(), stdout);
        return finish_stdout(info.name);
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("%.*s (signupkit) %s\n", static_cast<int>(info.name.size()), info.name.data(),
                    SIGNUPKIT_VERSION);
        return finish_stdout(info.name);
    }
    std::variant<CommandLine, OptionError> line = read_options(argc, argv, info.options);
    std::optional<OptionError> failure;
    if (auto* wrong = std::get_if<OptionError>(&line))
        failure = *wrong;
    else if (parse_options)
        failure = parse_options(std::get<CommandLine>(line));
    if (failure) {
        std::fprintf(stderr, "%.*s: %s (try --help)\n", static_cast<int>(info.name.size()),
                     info.name.data(), failure->text.c_str());
        return exit_usage;
    }
    return std::nullopt;
}

int run_program(int argc, char** argv, const ProgramInfo& info,
                const std::function<void(Run&)>& body) {
    if (std::optional<int> exit_code = read_command_line(argc, argv, info))
        return *exit_code;
    return run_body(info, body);
}

int run_body(const ProgramInfo& info, const std::function<void(Run&)>& body) {
    // Ctrl-C, kill and a hang-up are stops: the run polls for them before each record or block
    // (take_stop_request) and flushes its files as for any other stop.
    catch_stop_requests();
    Run run(info.name);
    std::vector<Stop> stops;
    try {
        body(run);
    } catch (const Stop& stop) {
        stops.push_back(stop);
    } catch (const UsageError& usage) {
        // Raised before any file is opened: nothing to flush.
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(info.name.size()), info.name.data(),
                     usage.message.c_str());
        return exit_usage;
    } catch (const std::bad_alloc&) {
        stops.push_back(Stop{StopKind::OutOfMemory, {}, {}});
    } catch (const std::exception& failure) {
        stops.push_back(Stop{StopKind::InternalError, {}, failure.what()});
    }
    // Unwinding, or the end of the body, has closed the files the body held; a flush that
    // failed there is a stop too. Then close whatever is still open.
    for (Stop& failure : run.take_close_failures())
        stops.push_back(std::move(failure));
    try {
        run.close_all_files();
    } catch (const Stop& stop) {
        stops.push_back(stop);
    }
    // A request that came after the last poll, or while another stop unwound, ends the run
    // all the same, once the files are out.
    const int request = stop_requested();
    bool interrupted = false;
    for (const Stop& stop : stops)
        interrupted = interrupted || stop.kind == StopKind::Interrupted;
    if (request != 0 && !interrupted)
        stops.push_back(Stop{StopKind::Interrupted, {}, {}});
    if (!stops.empty()) {
        std::fflush(stdout);
        for (const Stop& stop : stops)
            print_stop(info.name, stop);
        if (request != 0)
            end_as_requested(request);
        return stop_exit_code(stops.front().kind);
    }
    return finish_stdout(info.name);
}

} // namespace signupkit
