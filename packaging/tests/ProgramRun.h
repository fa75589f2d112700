#pragma once

// Runs a program as a user or a script would, without a display, and keeps
// what it printed.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProgramRun {
    int exitCode = -1; // -1: did not start, crashed or had to be killed
    QString out;
    QString err;
};

// The environment a program gets in a terminal with no desktop: no DISPLAY,
// no WAYLAND_DISPLAY, no QT_QPA_PLATFORM.
QProcessEnvironment noDisplayEnvironment();

ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env = noDisplayEnvironment(),
                      const QString& workDir = {}, int timeoutMs = 120000);

// build/bin/NAME
QString builtProgram(const char* name);
