// Command lines and function-key definitions come from outside: both must
// stay within their limits whatever they hold.

#include "shell/CommandLine.h"
#include "shell/FunctionKeyExpansion.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The same bytes are used twice: split into arguments, joined, parsed and the port text resolved,
// then taken whole as a function-key definition. A broken limit aborts, which the fuzzer reports
// as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Arguments are separated by NUL bytes in the input.
    std::vector<std::string> args;
    std::string::size_type start = 0;
    // The <= lets empty input give one empty argument and a closing NUL a last empty one: "a\0"
    // becomes "a" and "". Without a further NUL, start ends at size + 1 and the loop stops.
    while (start <= input.size()) {
        const auto nul = input.find('\0', start);
        const auto end = nul == std::string::npos ? input.size() : nul;
        args.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    const std::string joined = talma::JoinArguments(args);
    if (joined.size() > talma::kMaxJoinedArguments) {
        std::abort();
    }
    const talma::CommandLineTarget t = talma::ParseCommandLine(joined);
    if (t.host.size() > talma::kMaxSiteHost || t.host.find(' ') != std::string::npos ||
        t.portText.size() > talma::kMaxCommandLineField ||
        t.portText.find(' ') != std::string::npos || (!t.fits && !t.host.empty())) {
        std::abort();
    }
    if (talma::ResolvePort(t.portText) < 0) {
        std::abort();
    }

    const std::string keys = talma::ExpandFunctionKey(input);
    if (keys.size() > input.size() || keys.find('\0') != std::string::npos) {
        std::abort();
    }
    return 0;
}
