/*
 * Starts another program detached from this one, given a command line or a ready argument list.
 * startProgram splits the line into words, adds the extra arguments and passes the result to
 * startProgramArgv, which hands it to the installed starter if one is set and to QProcess
 * otherwise. That starter is one static object shared by all callers, without a lock.
 */
#include "ProgramStart.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace platform {

namespace {
ProgramStarter& testStarter() {
    static ProgramStarter s;
    return s;
}
} // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being empty, so that "" in quotes still yields an empty argument.
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Only a backslash before a quote is special; others stay as they are, as in C:\dir.
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
            word += '"';
            inWord = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    // An unclosed quote runs to the end of the line and still gives a word.
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

bool startProgram(std::string_view commandLine, const std::vector<std::string>& args,
                  std::string* error) {
    std::vector<std::string> argv = splitCommandLine(commandLine);
    if (argv.empty()) {
        if (error) {
            *error = "No program to start";
        }
        return false;
    }
    // Added after splitting, so spaces and quotes in args stay as given.
    argv.insert(argv.end(), args.begin(), args.end());
    return startProgramArgv(argv, error);
}

bool startProgramArgv(const std::vector<std::string>& argv, std::string* error) {
    if (argv.empty() || argv[0].empty()) {
        if (error) {
            *error = "No program to start";
        }
        return false;
    }
    if (testStarter()) {
        return testStarter()(argv);
    }
    QStringList qargs;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        qargs << QString::fromLocal8Bit(argv[i].data(), static_cast<int>(argv[i].size()));
    }
    QProcess process;
    process.setProgram(QString::fromLocal8Bit(argv[0].data(), static_cast<int>(argv[0].size())));
    process.setArguments(qargs);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    // Success means the program was started; its exit status is not waited for.
    if (!process.startDetached(&pid)) {
        if (error) {
            *error = process.errorString().toStdString();
        }
        return false;
    }
    return true;
}

void setProgramStarterForTests(ProgramStarter starter) {
    testStarter() = std::move(starter);
}

} // namespace platform
