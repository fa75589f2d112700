#pragma once

// A program started without a shell, with pipes on its standard input,
// output and error, for programs that talk to the session while they run
// (the file-transfer programs). The words of argv go to the program as they
// are; nothing is interpreted by a shell. Output arrives on the UI thread
// from the event loop.

#include <QObject>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QProcess;

namespace platform {

class PipedProgram : public QObject {
public:
    using Output = std::function<void(const char* data, std::size_t count)>;
    // exitCode is meaningful when crashed is false; crashed covers a signal
    // (also a kill through terminate()).
    using Finished = std::function<void(int exitCode, bool crashed)>;

    PipedProgram();
    // A program still running is killed and reaped.
    ~PipedProgram() override;

    void onOutput(Output f) { output_ = std::move(f); }
    void onErrorOutput(Output f) { errorOutput_ = std::move(f); }
    void onFinished(Finished f) { finished_ = std::move(f); }

    // Starts argv[0] (looked up on PATH when it holds no slash) with the rest
    // as its arguments, in workingDir (empty: the current directory). False,
    // with the reason in *error, when it could not be started.
    bool start(const std::vector<std::string>& argv, const std::string& workingDir,
               std::string* error = nullptr);

    bool running() const;
    // Bytes for its standard input; buffered when the pipe is full.
    void write(const char* data, std::size_t count);
    // Bytes written but not yet taken by the program.
    std::size_t pendingInput() const;
    void closeInput();
    // SIGTERM; SIGKILL when it is still there after graceMs.
    void terminate(int graceMs = 2000);

    // The full path of a program found on PATH, empty when there is none.
    static std::string findProgram(const std::string& name);

private:
    void readOutput();
    void readErrorOutput();

    std::unique_ptr<QProcess> process_;
    Output output_;
    Output errorOutput_;
    Finished finished_;
    std::vector<char> buffer_;
};

} // namespace platform
