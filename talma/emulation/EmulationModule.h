/*
 * The interface between the terminal and its emulation modules.
 *
 * An emulation module is a shared library that turns the host's byte stream
 * into screen blocks and keys into bytes for the host. The terminal loads at
 * most one at a time. This header is C so that a module may be written in
 * either language; it is included by the program and by every module.
 *
 * Exports, in the order the program uses them:
 *
 *   EmulationName   the module's name, read at once and copied; also called
 *                   while the selection dialog scans the directory, without
 *                   an instance.
 *   SetupEmulation  optional: shows the module's own settings dialog.
 *   Version         major and minor version; the module is used only when
 *                   major >= 1.
 *   export 1        starts an instance; returns its handle.
 *   NewBlock        host bytes (at most 2049 per call).
 *   GetBlockCount   non-zero while output blocks are pending.
 *   GetBlock        fills one block record (below).
 *   NewKeyDown      a key-down message; non-zero means the module handled it.
 *   MapKey          a character message; 2 means the module took it.
 *   export 2        ends an instance.
 *   SetSettingsAccess  optional: where the module keeps its settings (below).
 *   GetBlocks      optional: all pending blocks at once, packed (below).
 *
 * Export numbers: shared libraries here have no ordinals, so export number n
 * is the symbol named "Ordinal_" followed by n in decimal without leading
 * zeros ("Ordinal_1", "Ordinal_2"). EMULATION_NUMBERED_EXPORT_PREFIX is that
 * prefix; the platform's SharedLibrary resolves numbers the same way.
 *
 * Calling order: at load Version, then EmulationName, then SetSettingsAccess
 * when the module has it, then export 1 once;
 * after every NewBlock, NewKeyDown and MapKey the program calls GetBlockCount
 * and, while it is non-zero, GetBlock, applying each block (or, when the
 * module has GetBlocks, calls GetBlocks until it hands out nothing, applying
 * every block it handed out before the next call); export 2 before
 * the library is released. Everything runs on the program's one UI thread.
 *
 * Window handles are 16-bit numbers the program gives its windows (0 for
 * none, for instance while the program starts and no window exists yet).
 * A module that shows a dialog parents it on the application's active window.
 *
 * All multi-byte fields are little-endian.
 *
 * Interface versions. A module tells which one it speaks through Version:
 * major 1 is the interface above, major 2 adds what the section "Version 2"
 * below describes (Unicode text, more screen verbs, modes, a title, the
 * character set and the screen size). The program speaks both; it applies the
 * version-2 block kinds only for a module whose major is 2 and treats them as
 * unknown (ignored) for a major-1 module, and calls the version-2 exports
 * only when the module reports major 2 and exports them. A major-1 module
 * loads and works exactly as before.
 */
#ifndef TALMA_EMULATION_MODULE_H
#define TALMA_EMULATION_MODULE_H

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define EMULATION_EXPORT __attribute__((visibility("default")))
#else
#define EMULATION_EXPORT
#endif

#define EMULATION_NUMBERED_EXPORT_PREFIX "Ordinal_"

typedef uint32_t EmulationInstance;
typedef uint16_t EmulationWindowHandle;

/* The terminal's cursor, kept current by the program while an instance
 * lives: column, then row, 0-based. The module reads it; it never writes. */
typedef struct EmulationCursor {
    int16_t column;
    int16_t row;
} EmulationCursor;

/* Message numbers in EmulationMessage.message. */
#define EMULATION_WM_KEYDOWN 0x0100
#define EMULATION_WM_CHAR 0x0102
#define EMULATION_WM_SYSKEYDOWN 0x0104
#define EMULATION_WM_SYSCHAR 0x0106

/* lParam bits of a key message. */
#define EMULATION_KEY_EXTENDED (1L << 24) /* a key of the extended block (not the keypad) */
#define EMULATION_KEY_ALT (1L << 29)

/* A key-down or character message as the terminal window received it
 * (14 bytes): wParam is the virtual-key number (key-down) or the character
 * code (character, Windows-1252). result is zeroed before a key-down is
 * offered. */
#pragma pack(push, 1)
typedef struct EmulationMessage {
    uint16_t window;
    uint16_t message;
    uint16_t wParam;
    int32_t lParam;
    int32_t result;
} EmulationMessage;
#pragma pack(pop)

/* The block record GetBlock fills: kind and count, then either text (kinds
 * 0 and 160, at most EMULATION_BLOCK_TEXT_MAX bytes) or arguments: A (16
 * bits at offset 4), B (16 bits at offset 6; the scroll flag of kinds 7 and 9
 * is the byte at offset 6), or one 32-bit colour at offset 4. */
#define EMULATION_BLOCK_SIZE 1025
#define EMULATION_BLOCK_TEXT_MAX 1021

#pragma pack(push, 1)
typedef struct EmulationBlock {
    uint16_t kind;
    uint16_t count;
    uint8_t data[EMULATION_BLOCK_TEXT_MAX];
} EmulationBlock;
#pragma pack(pop)

/* Block kinds. Arguments noted as A and B; positions are 1-based. */
enum EmulationBlockKind {
    EMULATION_TEXT = 0,            /* count, text: written at the cursor with wrap */
    EMULATION_CURSOR_POSITION = 1, /* A row, B column */
    EMULATION_CARRIAGE_RETURN = 3,
    EMULATION_LINE_FEED = 4,
    EMULATION_BACKSPACE = 5,
    EMULATION_TAB = 6,
    EMULATION_CURSOR_UP = 7,    /* A count, byte B scroll at the region's top */
    EMULATION_CURSOR_RIGHT = 8, /* A count */
    EMULATION_CURSOR_DOWN = 9,  /* A count, byte B scroll at the region's bottom */
    EMULATION_CURSOR_LEFT = 10, /* A count */
    EMULATION_DESTRUCTIVE_BACKSPACE = 11,
    EMULATION_CLEAR_SCREEN = 16,
    EMULATION_ERASE_TO_END_OF_LINE = 17,
    EMULATION_ERASE_TO_END_OF_SCREEN = 18,
    EMULATION_ERASE_TO_CURSOR = 19,
    EMULATION_ERASE_FROM_START_OF_SCREEN = 20,
    EMULATION_ERASE_LINE = 21,   /* A, passed on and not used */
    EMULATION_INSERT_LINES = 22, /* A count */
    EMULATION_DELETE_LINES = 23, /* A count */
    EMULATION_FOREGROUND = 32,   /* colour 0x00BBGGRR */
    EMULATION_BACKGROUND = 33,   /* colour */
    EMULATION_ATTRIBUTE = 34,    /* A: 0 resets, else its low byte is OR-ed in */
    EMULATION_SAVE_CURSOR = 48,
    EMULATION_RESTORE_CURSOR = 49,
    EMULATION_SCROLL_REGION = 64, /* A top, B bottom */
    EMULATION_SET_TAB_STOP = 65,
    EMULATION_CLEAR_TAB_STOP = 66,
    EMULATION_CLEAR_ALL_TAB_STOPS = 67,
    EMULATION_SEND_TO_HOST = 160 /* count, bytes */
};

/* A colour of kinds 32 and 33 that stands for the window's own default
 * foreground or background (the colours an erased screen has), so that a
 * module can return to them without knowing them. */
#define EMULATION_DEFAULT_COLOR 0xFF000000u

/* Attribute bits for EMULATION_ATTRIBUTE. */
#define EMULATION_ATTR_UNDERLINE 1
#define EMULATION_ATTR_BOLD 2
#define EMULATION_ATTR_ITALIC 4
#define EMULATION_ATTR_INVERSE 16

static inline uint16_t EmulationBlockArgA(const EmulationBlock* b) {
    return (uint16_t)(b->data[0] | (b->data[1] << 8));
}
static inline uint16_t EmulationBlockArgB(const EmulationBlock* b) {
    return (uint16_t)(b->data[2] | (b->data[3] << 8));
}
static inline uint32_t EmulationBlockColor(const EmulationBlock* b) {
    return (uint32_t)b->data[0] | ((uint32_t)b->data[1] << 8) | ((uint32_t)b->data[2] << 16) |
           ((uint32_t)b->data[3] << 24);
}
static inline void EmulationBlockSetArgs(EmulationBlock* b, uint16_t kind, uint16_t a,
                                         uint16_t bArg) {
    b->kind = kind;
    b->count = 0;
    b->data[0] = (uint8_t)(a & 0xFF);
    b->data[1] = (uint8_t)(a >> 8);
    b->data[2] = (uint8_t)(bArg & 0xFF);
    b->data[3] = (uint8_t)(bArg >> 8);
}

/* A module's settings: a profile file of its own in the program's settings
 * home, named after the module's file without its extension, in capitals
 * ("vt100.so" keeps "VT100.INI"). The program hands it to SetSettingsAccess
 * before export 1 and before SetupEmulation; the record and its functions
 * stay valid until the process ends. A module without the export, or one
 * the program has not told yet, works with its defaults. */
typedef struct EmulationSettings {
    void* context;
    /* The value of key in section, or def when the key is absent, cut to
     * size - 1 bytes and NUL-terminated in out (size >= 1). Returns its length. */
    uint16_t (*readString)(void* context, const char* section, const char* key, const char* def,
                           char* out, uint16_t size);
    /* Writes the key, creating the file and section when needed. Non-zero
     * when the file was written. */
    int (*writeString)(void* context, const char* section, const char* key, const char* value);
} EmulationSettings;

/* GetBlocks: the pending blocks in one go, for a module that makes many small
 * blocks (a colour change per word costs a call per block otherwise). It
 * returns the address of the packed blocks and stores their length in bytes
 * in *size; 0 and NULL when none are pending. Each packed block is kind and
 * count (16 bits each), then for kinds 0 and 160 (and, from a module of
 * major 2, kinds 2 and 161) count bytes of text (count at most
 * EMULATION_BLOCK_TEXT_MAX), for every other kind the 4 bytes found at
 * offset 4 of the record. The blocks are the ones GetBlock would have
 * given one by one, in the same order, and are taken out of the module's
 * queue; the memory stays valid until the next call into the instance. The
 * program applies them all before it calls again; a module that waits for
 * the cursor (a position report) parses on when it is called with its queue
 * empty, as GetBlockCount does. A program that does not know the export
 * goes on with GetBlockCount and GetBlock, which the module keeps serving. */
#define EMULATION_PACKED_HEADER 4

/* ---- Version 2 -------------------------------------------------------------
 *
 * Block kinds a module of major version 2 may hand out besides the ones
 * above. Arguments A and B as above; positions 1-based. */
enum EmulationBlockKindV2 {
    /* count, UTF-8 text of whole code points (never a sequence cut between
     * two blocks, never invalid UTF-8: the module puts U+FFFD for what it
     * could not decode): written at the cursor like kind 0; a character of
     * East Asian width W or F takes two cells, a combining mark (and a
     * zero-width joiner or variation selector) joins the cell before it. */
    EMULATION_UNICODE_TEXT = 2,
    EMULATION_INSERT_CHARACTERS =
        24, /* A count: blanks at the cursor, the rest of the line moves right */
    EMULATION_DELETE_CHARACTERS = 25, /* A count: the rest of the line moves left, blanks come in */
    EMULATION_ERASE_CHARACTERS = 26,  /* A count: blanks from the cursor on, nothing moves */
    EMULATION_SCROLL_UP = 27,   /* A count: the scroll region's lines move up, the cursor stays */
    EMULATION_SCROLL_DOWN = 28, /* A count: they move down, the cursor stays */
    EMULATION_CLEAR_SCROLLBACK = 29, /* the scroll-back is emptied (ED 3); the screen stays */
    /* A 1 single, 2 double: how the underlined text written from now on is
     * drawn (1 when an instance starts) */
    EMULATION_UNDERLINE_STYLE = 30,
    EMULATION_SET_MODE = 80, /* A a mode below, B 1 on, 0 off (mouse: see there) */
    /* A columns (80 or 132, DECCOLM): the screen takes that width when the
     * window can show it, otherwise keeps its width; either way the screen
     * is cleared, the scroll region becomes the whole screen and the cursor
     * goes home. */
    EMULATION_SET_COLUMNS = 81,
    /* A a code point: every cell of the screen holds it, in the default
     * colours and no attribute (DECALN); cursor and region are untouched. */
    EMULATION_FILL_SCREEN = 82,
    EMULATION_CURSOR_STYLE =
        83, /* A as DECSCUSR: 0/1 blinking block, 2 block, 3/4 underline, 5/6 bar */
    /* count, UTF-8: the window's title (OSC 0 and 2), shown in the caption
     * after the site name; count 0 removes it. At most
     * EMULATION_BLOCK_TEXT_MAX bytes: the module cuts a longer title at a
     * code point boundary. */
    EMULATION_TITLE = 161
};

/* Modes of EMULATION_SET_MODE. Every mode is off when an instance starts,
 * except autowrap and the visible cursor. */
enum EmulationMode {
    EMULATION_MODE_AUTOWRAP =
        1, /* DECAWM: off, text stops at the last column, the last character overwritten */
    EMULATION_MODE_ALTERNATE_SCREEN = 2, /* the alternate screen (no scroll-back) is shown and
                                            written; off returns to the main one as it was */
    EMULATION_MODE_REVERSE_SCREEN =
        3, /* DECSCNM: the whole screen drawn with foreground and background exchanged */
    EMULATION_MODE_CURSOR_VISIBLE = 4, /* DECTCEM */
    EMULATION_MODE_BRACKETED_PASTE =
        5, /* pasted text is sent between ESC [ 200 ~ and ESC [ 201 ~ */
    /* B is the mouse tracking: 0 none, 1000 presses and releases, 1002 also
     * motion with a button held, 1003 all motion. The program encodes the
     * reports itself (ESC [ M b x y, or the SGR form below) and sends them;
     * with Shift held the mouse selects locally as always. */
    EMULATION_MODE_MOUSE = 6,
    EMULATION_MODE_MOUSE_SGR = 7, /* 1006: reports as ESC [ < b ; x ; y M or m */
    EMULATION_MODE_APPLICATION_CURSOR =
        8 /* DECCKM, for the program's own use of the cursor keys (the module still encodes them) */
};

/* Attribute bits a version-2 module may add to EMULATION_ATTRIBUTE's. */
#define EMULATION_ATTR_BLINK 8
#define EMULATION_ATTR_DIM 32
#define EMULATION_ATTR_STRIKE 64
#define EMULATION_ATTR_INVISIBLE 128

/* Kinds 32 and 33 already carry any 24-bit colour (0x00BBGGRR); a version-2
 * module uses them for 256-colour and direct-colour SGR. */

/* Key messages to a version-2 module: lParam also tells the modifiers held,
 * and a character message's wParam is a UTF-16 code unit (a character
 * beyond the BMP comes as two messages, high surrogate first), which the
 * module encodes in the session's character set. */
#define EMULATION_KEY_SHIFT (1L << 25)
#define EMULATION_KEY_CONTROL (1L << 26)

/* Character sets of SetCharacterSet. */
#define EMULATION_CHARSET_UTF8 "UTF-8"
#define EMULATION_CHARSET_CP437 "CP437"
#define EMULATION_CHARSET_LATIN1 "LATIN-1"

/* Version-2 exports, all optional:
 *
 *   SetCharacterSet  the session's character set (one of the names above),
 *                    called after export 1 and whenever the site changes;
 *                    the module decodes host bytes and encodes keys with it.
 *                    A module that never hears it uses its own default.
 *   SetScreenSize    the screen's columns and rows, after export 1 and after
 *                    every change (the module's reports and margins use it).
 *   TerminalTypes    the names the telnet layer reports on successive
 *                    TERMINAL-TYPE requests, most capable first, as one
 *                    string of NUL-terminated names ended by an empty one
 *                    ("XTERM-256COLOR\0XTERM\0VT100\0\0"); without it the
 *                    program reports EmulationName.
 *   PageKeys         non-zero when the module encodes PgUp, PgDn and End for
 *                    the host (as less and vi want them). The program keeps
 *                    those keys for its scroll-back otherwise (End: back to
 *                    the live screen), as for every major-1 module; with it
 *                    they are offered to NewKeyDown like any key, and only
 *                    Shift+PgUp and Shift+PgDn scroll the scroll-back (the
 *                    module returns 0 for them).
 *   GetCharacterSet  the character set the instance works in now (one of
 *                    the names above): its own default until SetCharacterSet
 *                    changes it. The program encodes pasted text in it, and
 *                    tells the connection, for a site that leaves the set to
 *                    the module; without it the screen font's code page is
 *                    used. */
typedef void (*SetCharacterSetProc)(EmulationInstance instance, const char* charset);
typedef void (*SetScreenSizeProc)(EmulationInstance instance, uint16_t columns, uint16_t rows);
typedef const char* (*TerminalTypesProc)(void);
typedef int (*PageKeysProc)(void);
typedef const char* (*GetCharacterSetProc)(EmulationInstance instance);

/* The exports' types. */
typedef const char* (*EmulationNameProc)(void);
typedef void (*SetupEmulationProc)(EmulationWindowHandle owner);
typedef void (*VersionProc)(uint16_t* major, uint16_t* minor);
typedef EmulationInstance (*StartEmulationProc)(EmulationWindowHandle window,
                                                EmulationCursor* cursor); /* export 1 */
typedef void (*NewBlockProc)(EmulationInstance instance, const uint8_t* bytes, uint16_t count);
typedef uint16_t (*GetBlockCountProc)(EmulationInstance instance);
typedef void (*GetBlockProc)(EmulationInstance instance, EmulationBlock* block);
typedef uint16_t (*NewKeyDownProc)(EmulationInstance instance, EmulationMessage* message);
typedef uint16_t (*MapKeyProc)(EmulationInstance instance, EmulationMessage* message);
typedef void (*EndEmulationProc)(EmulationWindowHandle window,
                                 EmulationInstance instance); /* export 2 */
typedef void (*SetSettingsAccessProc)(const EmulationSettings* settings);
typedef const uint8_t* (*GetBlocksProc)(EmulationInstance instance, uint32_t* size);

#ifdef __cplusplus
}
#endif

#endif
