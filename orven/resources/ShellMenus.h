#pragma once

// The main window's menus, accelerators and texts.

#include <array>

namespace orven::res {

// A menu entry: text and command; a null text is a separator, a negative
// command opens the submenu that follows (its entries up to the next End).
struct MenuItem {
    const char* text;
    int command;
};
inline constexpr int kSubmenu = -1, kEnd = -2, kTitle = -3;

// The FTP popup menu of the main window, its children and the log text.
inline constexpr MenuItem kFtpMenu[] = {
    {"FTP Menu", kTitle},
    {nullptr, 0},
    {"&Connection", kSubmenu},
    {"&Connect", 1320},
    {"&Quick connect...\tCtrl+Q", 1350},
    {"Save as &profile...", 1361},
    {"C&lose", 1321},
    {nullptr, 0},
    {"E&xit", 9042},
    {nullptr, kEnd},
    {"&FTP Commands", kSubmenu},
    {"CWD", 1301},
    {"PWD", 1309},
    {"HELP", 1303},
    {"SYST", 1304},
    {"SITE", 1305},
    {"QUOTE", 1310},
    {nullptr, 0},
    {"LIST", 1306},
    {"NLST", 1308},
    {nullptr, 0},
    {"RETR", 1311},
    {"STOR", 1314},
    {nullptr, kEnd},
    {"&Associate...", 1601},
    {"&Options...", 9036},
    {"&Details view", 1330},
    {"&Show log...", 5557},
    {"Transfer &queue...", 5560},
    {"&Help", 9041},
    {"A&bout", 1500},
};

// Added to the main window's system menu after a separator.
inline constexpr MenuItem kSystemMenuItems[] = {
    {"About...", 9037},
    {"Show log...", 5557},
};

// "LOGMENU" of the message log window.
inline constexpr MenuItem kLogMenu[] = {
    {"&File", kSubmenu}, {"&Save as...", 5556}, {nullptr, 0},    {"E&xit", 5555},
    {nullptr, kEnd},     {"&Edit", kSubmenu},   {"&Copy", 2200}, {nullptr, kEnd},
};

// "ACCEL": a character, or Alt with a letter.
struct Accelerator {
    char key;
    bool alt;
    int command;
};
inline constexpr Accelerator kAccelerators[] = {
    {'<', false, 940}, {'>', false, 939}, {'A', true, 9037}, {'C', true, 9000},
    {'H', true, 9041}, {'L', true, 9047}, {'N', true, 9033}, {'O', true, 5130},
    {'R', true, 940},  {'S', true, 939},  {'X', true, 9042},
};

inline constexpr const char* kCaption = "ORVEN";
inline constexpr const char* kLogCaption = "Message Log";
inline constexpr const char* kLocalCaption = "Local System";
inline constexpr const char* kRemoteCaption = "Remote System";
inline constexpr const char* kConnectText = "&Connect";
inline constexpr const char* kCloseText = "&Close";
inline constexpr const char* kSendText = "Send";
inline constexpr const char* kReceiveText = "Receive";
inline constexpr const char* kVersion = "Version 1.0";
inline constexpr const char* kOwnership = "Copyright (C) the ORVEN developers";
inline constexpr const char* kSocketsDescription = "Qt sockets";

// Prompts of the main window's commands.
inline constexpr const char* kPromptCwd = "Enter remote directory name:";
inline constexpr const char* kPromptSite = "Enter SITE string:";
inline constexpr const char* kPromptQuote = "Enter command for remote host:";
inline constexpr const char* kPromptRetr = "Enter remote file name:";
inline constexpr const char* kPromptStor = "Enter local file name:";
inline constexpr const char* kPromptLogFile = "Enter name for log file:";

} // namespace orven::res
