// Saves or reads one session profile's password the way the program does,
// for a test that runs it twice in a private D-Bus session. The message log
// goes to standard output; a read reads the profile twice, first before the
// log exists.
//   orven_keyring_probe store PROFILE USER PASSWORD [PORT]
//   orven_keyring_probe read PROFILE

#include "platform/core/Locations.h"
#include "profiles/SessionProfile.h"
#include "profiles/Settings.h"
#include "ui/OrvenUi.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

class PrintingUi : public orven::OrvenUi {
public:
    void logLine(std::string_view line) override {
        std::printf("log: %.*s\n", static_cast<int>(line.size()), line.data());
    }
    bool prompt(orven::PromptKind, std::string_view, unsigned, std::string&) override {
        return false;
    }
    int messageBox(std::string_view text, unsigned) override {
        std::printf("box: %.*s\n", static_cast<int>(text.size()), text.data());
        return orven::IDOK;
    }
    void beep() override {}
    void setBusy(bool) override {}
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string command = argc > 2 ? argv[1] : "";
    if (!(command == "store" && (argc == 5 || argc == 6)) && !(command == "read" && argc == 3)) {
        std::fprintf(stderr, "usage: %s store PROFILE USER PASSWORD [PORT] | read PROFILE\n",
                     argv[0]);
        return 2;
    }
    orven::setSettingsPath(platform::joinPath(platform::settingsHome("orven"), "ORVEN.INI"));
    orven::SessionProfile p;
    p.name = argv[2];
    // As in the program, the start-up profile is read before the window's
    // message log exists; the log must still learn which store is used.
    if (command == "read") {
        orven::readProfile(p);
    }
    PrintingUi ui;
    orven::setUi(&ui);
    if (command == "store") {
        p.host = "127.0.0.1";
        p.userId = argv[3];
        p.password = argv[4];
        p.savePassword = true;
        if (argc == 6) {
            p.port = std::atoi(argv[5]);
        }
        orven::saveProfile(p);
    } else {
        orven::readProfile(p);
        std::printf("password: %s\n", p.password.c_str());
    }
    std::fflush(stdout);
    orven::setUi(nullptr);
    return 0;
}
