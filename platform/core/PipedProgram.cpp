/*
 * Runs one child program at a time through QProcess and hands its output to callbacks. start()
 * connects the signals and waits for the launch; from then on the event loop drives readOutput()
 * and readErrorOutput(), and the end of the program drains both before the finished callback runs.
 * Set the callbacks before start(), since output that arrives without one is discarded.
 */
#include "PipedProgram.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace platform {

namespace {
QString local(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}
constexpr qint64 kReadChunk = 256 * 1024;
} // namespace

// One buffer serves each read of standard output, so the pointer given to the output callback is
// good only during that call.
PipedProgram::PipedProgram() : buffer_(kReadChunk) {}

PipedProgram::~PipedProgram() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        // Disconnected first, so that the kill and the wait below cannot call back into an owner
        // that may be going away itself.
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(2000);
    }
}

bool PipedProgram::start(const std::vector<std::string>& argv, const std::string& workingDir,
                         std::string* error) {
    if (argv.empty() || argv[0].empty()) {
        if (error) {
            *error = "No program to start";
        }
        return false;
    }
    if (running()) {
        if (error) {
            *error = "A program is already running";
        }
        return false;
    }
    std::string path = argv[0];
    if (path.find('/') == std::string::npos) {
        path = findProgram(path);
        if (path.empty()) {
            if (error) {
                *error = argv[0] + ": not found";
            }
            return false;
        }
    }
    process_ = std::make_unique<QProcess>();
    QStringList args;
    // Each word stays one argument: {"prog", "a b"} passes the single argument "a b", with no
    // quoting needed.
    for (std::size_t i = 1; i < argv.size(); ++i) {
        args << local(argv[i]);
    }
    process_->setProgram(local(path));
    process_->setArguments(args);
    if (!workingDir.empty()) {
        process_->setWorkingDirectory(local(workingDir));
    }
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    // Connected before the launch so that a program that writes or ends at once is not missed.
    connect(process_.get(), &QProcess::readyReadStandardOutput, this, &PipedProgram::readOutput);
    connect(process_.get(), &QProcess::readyReadStandardError, this,
            &PipedProgram::readErrorOutput);
    connect(process_.get(), &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus status) {
                // What the program wrote just before it ended comes first.
                readOutput();
                readErrorOutput();
                if (finished_) {
                    finished_(code, status == QProcess::CrashExit);
                }
            });
    process_->start(QIODevice::ReadWrite | QIODevice::Unbuffered);
    // Blocks the calling thread for up to 10 seconds.
    if (!process_->waitForStarted(10000)) {
        if (error) {
            *error = process_->errorString().toStdString();
        }
        // Back to the state before any start, so running() is false and pendingInput() is 0.
        process_.reset();
        return false;
    }
    return true;
}

bool PipedProgram::running() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

void PipedProgram::write(const char* data, std::size_t count) {
    // Bytes for a program that has ended are dropped without a report.
    if (running() && count > 0) {
        process_->write(data, static_cast<qint64>(count));
    }
}

std::size_t PipedProgram::pendingInput() const {
    return process_ ? static_cast<std::size_t>(process_->bytesToWrite()) : 0;
}

void PipedProgram::closeInput() {
    if (running()) {
        // Qt closes the pipe only after the bytes still buffered have been written.
        process_->closeWriteChannel();
    }
}

void PipedProgram::terminate(int graceMs) {
    if (!running()) {
        return;
    }
    process_->terminate();
    QProcess* p = process_.get();
    // With p as the context object, the timer is dropped if the QProcess is destroyed first, so p
    // never dangles and a program started later is not killed by it.
    QTimer::singleShot(graceMs, p, [p] {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
        }
    });
}

std::string PipedProgram::findProgram(const std::string& name) {
    return QStandardPaths::findExecutable(local(name)).toLocal8Bit().toStdString();
}

void PipedProgram::readOutput() {
    if (!process_) {
        return;
    }
    // read() takes from the current read channel, so standard output is selected before the loop.
    process_->setReadChannel(QProcess::StandardOutput);
    for (;;) {
        // Reads until nothing is left, even without a callback, so unwanted output does not pile
        // up in QProcess. 600 KiB waiting can arrive as pieces of 256, 256 and 88 KiB.
        const qint64 n = process_->read(buffer_.data(), kReadChunk);
        if (n <= 0) {
            break;
        }
        if (output_) {
            output_(buffer_.data(), static_cast<std::size_t>(n));
        }
    }
}

void PipedProgram::readErrorOutput() {
    if (!process_) {
        return;
    }
    const QByteArray bytes = process_->readAllStandardError();
    if (!bytes.isEmpty() && errorOutput_) {
        errorOutput_(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
}

} // namespace platform
