/* A small emulation module for the loading tests. What it exports, its
 * version and its name come from the compile definitions; it echoes host
 * bytes as text (of kind TEXT_KIND, 0 unless set), answers F5 with "F5" to
 * the host and takes the character x. With ENDLESS it reports a pending
 * block for ever. With WITH_V2_EXPORTS it has the version-2 exports and
 * records what it was told. With FLAG_COUNT the echo comes after an
 * attribute block setting blink, dim, strike-through and invisible, and
 * GetBlockCount says 0xFFFF while anything is pending. */
#include "emulation/EmulationModule.h"

#ifndef MODULE_MAJOR
#define MODULE_MAJOR 1
#endif
#ifndef MODULE_MINOR
#define MODULE_MINOR 0
#endif
#ifndef MODULE_NAME
#define MODULE_NAME "Test"
#endif
#ifndef TEXT_KIND
#define TEXT_KIND EMULATION_TEXT
#endif

static EmulationBlock pending[4];
static int count;

EMULATION_EXPORT const char* EmulationName(void) {
    return MODULE_NAME;
}

#ifndef NO_VERSION
EMULATION_EXPORT void Version(uint16_t* major, uint16_t* minor) {
    *major = MODULE_MAJOR;
    *minor = MODULE_MINOR;
}
#endif

#ifdef WITH_SETUP
int setupCalls;
EMULATION_EXPORT int SetupCalls(void) {
    return setupCalls;
}
EMULATION_EXPORT void SetupEmulation(EmulationWindowHandle owner) {
    (void)owner;
    ++setupCalls;
}
#endif

#ifdef WITH_V2_EXPORTS
/* What the running instance was told; a new one has heard nothing. */
static char charset[16];
#endif

EMULATION_EXPORT EmulationInstance Ordinal_1(EmulationWindowHandle w, EmulationCursor* c) {
    (void)w;
    (void)c;
    count = 0;
#ifdef WITH_V2_EXPORTS
    charset[0] = '\0';
#endif
    return 7;
}

EMULATION_EXPORT void Ordinal_2(EmulationWindowHandle w, EmulationInstance i) {
    (void)w;
    (void)i;
}

static unsigned largestFeed;
EMULATION_EXPORT unsigned LargestFeed(void) {
    return largestFeed;
}

EMULATION_EXPORT void NewBlock(EmulationInstance i, const uint8_t* bytes, uint16_t n) {
    (void)i;
    if (n > largestFeed) {
        largestFeed = n;
    }
    if (n > EMULATION_BLOCK_TEXT_MAX) {
        n = EMULATION_BLOCK_TEXT_MAX;
    }
    pending[0].kind = TEXT_KIND;
#ifdef WITH_V2_EXPORTS
    /* "title:" and the rest: the window's title. */
    if (n >= 6 && memcmp(bytes, "title:", 6) == 0) {
        pending[0].kind = EMULATION_TITLE;
        bytes += 6;
        n -= 6;
    }
#endif
    pending[0].count = n;
    memcpy(pending[0].data, bytes, n);
    count = 1;
#ifdef FLAG_COUNT
    EmulationBlockSetArgs(&pending[1], EMULATION_ATTRIBUTE, 8 | 32 | 64 | 128, 0);
    count = 2;
#endif
}

EMULATION_EXPORT uint16_t GetBlockCount(EmulationInstance i) {
    (void)i;
#ifdef ENDLESS
    return 1;
#elif defined(FLAG_COUNT)
    return count ? 0xFFFF : 0;
#else
    return (uint16_t)count;
#endif
}

EMULATION_EXPORT void GetBlock(EmulationInstance i, EmulationBlock* b) {
    (void)i;
#ifdef ENDLESS
    b->kind = EMULATION_CARRIAGE_RETURN;
    b->count = 0;
#else
    if (count == 0) { /* asked for more than is pending: an empty text */
        b->kind = EMULATION_TEXT;
        b->count = 0;
        return;
    }
    *b = pending[--count];
#endif
}

EMULATION_EXPORT uint16_t NewKeyDown(EmulationInstance i, EmulationMessage* m) {
    (void)i;
    if (m->message == EMULATION_WM_KEYDOWN && m->wParam == 116) {
        pending[0].kind = EMULATION_SEND_TO_HOST;
        pending[0].count = 2;
        memcpy(pending[0].data, "F5", 2);
        count = 1;
        return 1;
    }
    return 0;
}

#ifndef NO_MAPKEY
EMULATION_EXPORT uint16_t MapKey(EmulationInstance i, EmulationMessage* m) {
    (void)i;
    return m->wParam == 'x' ? 2 : 0;
}
#endif

#ifdef WITH_V2_EXPORTS
static unsigned toldColumns, toldRows, sizeCalls;
EMULATION_EXPORT const char* ToldCharset(void) {
    return charset;
}
EMULATION_EXPORT unsigned ToldSize(void) {
    return toldColumns * 1000 + toldRows;
}
EMULATION_EXPORT unsigned SizeCalls(void) {
    return sizeCalls;
}
EMULATION_EXPORT void SetCharacterSet(EmulationInstance i, const char* name) {
    (void)i;
    strncpy(charset, name, sizeof charset - 1);
}
EMULATION_EXPORT void SetScreenSize(EmulationInstance i, uint16_t columns, uint16_t rows) {
    (void)i;
    toldColumns = columns;
    toldRows = rows;
    ++sizeCalls;
}
EMULATION_EXPORT const char* GetCharacterSet(EmulationInstance i) {
    (void)i;
    return charset[0] ? charset : "UTF-8";
}
EMULATION_EXPORT int PageKeys(void) {
    return 1;
}
EMULATION_EXPORT const char* TerminalTypes(void) {
    return "TEST-256\0TEST\0\0";
}
#endif
