/*
 * Runs a program as a child process with no input and returns its exit code and both output
 * streams, exitCode staying -1 unless the program ended normally.
 */
#include "ProgramRun.h"

#include <QProcess>

#include <cstdlib>

QProcessEnvironment noDisplayEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(QString::fromLatin1(v));
    }
    return env;
}

ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env, const QString& workDir, int timeoutMs) {
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty()) {
        p.setWorkingDirectory(workDir);
    }
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForStarted(30000)) {
        return r;
    }
    if (!p.waitForFinished(timeoutMs)) {
        // A killed process does not count as NormalExit, so exitCode stays -1, but what it printed
        // until then is still collected below.
        p.kill();
        p.waitForFinished(10000);
    }
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    if (p.exitStatus() == QProcess::NormalExit) {
        r.exitCode = p.exitCode();
    }
    return r;
}

QString builtProgram(const char* name) {
    const char* bin = std::getenv("TEST_BINARY_DIR");
    // With TEST_BINARY_DIR set to "build", "talma" gives build/bin/talma; with it unset,
    // ./bin/talma.
    return QString::fromLocal8Bit(bin ? bin : ".") + "/bin/" + QString::fromLatin1(name);
}
