/*
 * Turns emulation blocks into short strings, so that a test can compare a parser's output with one
 * expected line. Format asks KindName for the word and adds the payload; Capture stores the
 * results and glues cut texts together again. The Expect templates get a harness from start, feed
 * it and compare its Output() with the case's blocks. A harness that collects through Capture
 * gives the same line however the input was cut, so one expected string serves the three ways of
 * feeding. A Case needs input, blocks and name.
 */
#pragma once

// What the emulation modules' parser tests share: blocks printed as short
// readable strings, a list of them with neighbouring texts joined, and the
// runs of a case table fed whole, split at every byte and one byte at a time.

#include "emulation/EmulationModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace blockcapture {

// Where the suites print a kind differently.
struct Style {
    // With this default both text kinds print the same head, so Capture joins a Unicode text to a
    // plain one before it. Another word here keeps the two apart.
    const char* unicodeText = "text";
    const char* eraseCharacters = "ech";
    bool fillAsCharacter = false; // the fill character itself, else its code
};

inline std::string KindName(int kind, const Style& style = {}) {
    switch (kind) {
    case EMULATION_TEXT:
        return "text";
    case EMULATION_UNICODE_TEXT:
        return style.unicodeText;
    case EMULATION_CURSOR_POSITION:
        return "cursor";
    case EMULATION_CARRIAGE_RETURN:
        return "cr";
    case EMULATION_LINE_FEED:
        return "lf";
    case EMULATION_BACKSPACE:
        return "bs";
    case EMULATION_TAB:
        return "tab";
    case EMULATION_CURSOR_UP:
        return "up";
    case EMULATION_CURSOR_RIGHT:
        return "right";
    case EMULATION_CURSOR_DOWN:
        return "down";
    case EMULATION_CURSOR_LEFT:
        return "left";
    case EMULATION_DESTRUCTIVE_BACKSPACE:
        return "rubout";
    case EMULATION_CLEAR_SCREEN:
        return "clear";
    case EMULATION_ERASE_TO_END_OF_LINE:
        return "erase-eol";
    case EMULATION_ERASE_TO_END_OF_SCREEN:
        return "erase-eos";
    case EMULATION_ERASE_TO_CURSOR:
        return "erase-bol";
    case EMULATION_ERASE_FROM_START_OF_SCREEN:
        return "erase-bos";
    case EMULATION_ERASE_LINE:
        return "erase-line";
    case EMULATION_INSERT_LINES:
        return "insert-lines";
    case EMULATION_DELETE_LINES:
        return "delete-lines";
    case EMULATION_INSERT_CHARACTERS:
        return "ich";
    case EMULATION_DELETE_CHARACTERS:
        return "dch";
    case EMULATION_ERASE_CHARACTERS:
        return style.eraseCharacters;
    case EMULATION_SCROLL_UP:
        return "scroll-up";
    case EMULATION_SCROLL_DOWN:
        return "scroll-down";
    case EMULATION_CLEAR_SCROLLBACK:
        return "clear-scrollback";
    case EMULATION_UNDERLINE_STYLE:
        return "underline";
    case EMULATION_FOREGROUND:
        return "fg";
    case EMULATION_BACKGROUND:
        return "bg";
    case EMULATION_ATTRIBUTE:
        return "attr";
    case EMULATION_SAVE_CURSOR:
        return "save";
    case EMULATION_RESTORE_CURSOR:
        return "restore";
    case EMULATION_SCROLL_REGION:
        return "region";
    case EMULATION_SET_TAB_STOP:
        return "set-tab";
    case EMULATION_CLEAR_TAB_STOP:
        return "clear-tab";
    case EMULATION_CLEAR_ALL_TAB_STOPS:
        return "clear-tabs";
    case EMULATION_SET_MODE:
        return "mode";
    case EMULATION_SET_COLUMNS:
        return "columns";
    case EMULATION_FILL_SCREEN:
        return "fill";
    case EMULATION_CURSOR_STYLE:
        return "cursor-style";
    case EMULATION_SEND_TO_HOST:
        return "send";
    case EMULATION_TITLE:
        return "title";
    default:
        // A kind without a case still shows up in a failed comparison: an unlisted 999 prints as
        // "kind999".
        return "kind" + std::to_string(kind);
    }
}

// The kind's name, then its text or arguments.
inline std::string Format(const EmulationBlock& b, const Style& style = {}) {
    const std::string name = KindName(b.kind, style);
    char buf[64];
    switch (b.kind) {
    case EMULATION_TEXT:
    case EMULATION_UNICODE_TEXT:
    case EMULATION_SEND_TO_HOST:
    case EMULATION_TITLE:
        // The length comes from count, so a zero byte within the data is kept. Quotes in the text
        // are not escaped.
        return name + ":'" + std::string(reinterpret_cast<const char*>(b.data), b.count) + "'";
    case EMULATION_CURSOR_POSITION:
    case EMULATION_SCROLL_REGION:
    case EMULATION_SET_MODE:
        std::snprintf(buf, sizeof buf, ":%d,%d", EmulationBlockArgA(&b), EmulationBlockArgB(&b));
        return name + buf;
    case EMULATION_CURSOR_UP:
    case EMULATION_CURSOR_DOWN:
        // These two print the third data byte as well: argument 3 and byte 1 give "up:3,1".
        std::snprintf(buf, sizeof buf, ":%d,%d", EmulationBlockArgA(&b), b.data[2]);
        return name + buf;
    case EMULATION_FOREGROUND:
    case EMULATION_BACKGROUND:
        // The default is tested before the number is printed, or it would appear as hex digits.
        // Other colours are padded to six: 0xFF as foreground gives "fg:0000FF".
        if (EmulationBlockColor(&b) == EMULATION_DEFAULT_COLOR) {
            return name + ":default";
        }
        std::snprintf(buf, sizeof buf, ":%06X", EmulationBlockColor(&b));
        return name + buf;
    case EMULATION_FILL_SCREEN:
        // Argument 69 prints as "fill:E" with the flag and as "fill:69" without it.
        if (style.fillAsCharacter) {
            return name + ":" + std::string(1, static_cast<char>(EmulationBlockArgA(&b)));
        }
        return name + ":" + std::to_string(EmulationBlockArgA(&b));
    // These kinds print their bare name. A kind listed in no case falls to the default and shows
    // its first argument, as in "ich:3".
    case EMULATION_CARRIAGE_RETURN:
    case EMULATION_LINE_FEED:
    case EMULATION_BACKSPACE:
    case EMULATION_TAB:
    case EMULATION_DESTRUCTIVE_BACKSPACE:
    case EMULATION_CLEAR_SCREEN:
    case EMULATION_ERASE_TO_END_OF_LINE:
    case EMULATION_ERASE_TO_END_OF_SCREEN:
    case EMULATION_ERASE_TO_CURSOR:
    case EMULATION_ERASE_FROM_START_OF_SCREEN:
    case EMULATION_ERASE_LINE:
    case EMULATION_SAVE_CURSOR:
    case EMULATION_RESTORE_CURSOR:
    case EMULATION_SET_TAB_STOP:
    case EMULATION_CLEAR_TAB_STOP:
    case EMULATION_CLEAR_ALL_TAB_STOPS:
    case EMULATION_CLEAR_SCROLLBACK:
        return name;
    default:
        return name + ":" + std::to_string(EmulationBlockArgA(&b));
    }
}

// The blocks as printed; neighbouring text blocks of one kind are joined (a
// split cuts texts, nothing else).
struct Capture {
    // Blocks are formatted as they are added, so a style set later does not change the earlier
    // ones.
    Style style;
    std::vector<std::string> blocks;

    void Add(const EmulationBlock& b) {
        std::string f = Format(b, style);
        const std::string head = KindName(b.kind, style) + ":'";
        if ((b.kind == EMULATION_TEXT || b.kind == EMULATION_UNICODE_TEXT) && !blocks.empty() &&
            blocks.back().rfind(head, 0) == 0) {
            // With "text:'ab'" stored and "cd" arriving, the closing quote is dropped and "cd'" is
            // added after the head is cut off, which gives "text:'abcd'".
            blocks.back().pop_back();
            blocks.back() += f.substr(head.size());
        } else {
            blocks.push_back(f);
        }
    }
    std::string Output() const {
        std::string s;
        for (const auto& x : blocks) {
            // The space goes in front of each entry but the first; no blocks give an empty string.
            s += (s.empty() ? "" : " ") + x;
        }
        return s;
    }
};

// A case table's runs, each case on a fresh harness from start(case): fed
// whole, split in two at every byte (inputs up to 200 bytes), and one byte
// at a time; each must give the case's blocks.
template <class Case, class Start>
void ExpectWhole(const std::vector<Case>& cases, Start start) {
    for (const Case& c : cases) {
        auto h = start(c);
        h->Feed(c.input);
        EXPECT_EQ(h->Output(), c.blocks) << c.name;
    }
}

template <class Case, class Start>
void ExpectSplitAtEveryByte(const std::vector<Case>& cases, Start start) {
    for (const Case& c : cases) {
        // The runs grow with the length, and each feeds the whole input: 200 bytes already make
        // 199 of them.
        if (c.input.size() > 200) {
            continue;
        }
        // Both parts hold at least one byte, so inputs of one byte or none are not run here. Each
        // cut gets its own harness, as the parser keeps state between feeds.
        for (std::size_t k = 1; k < c.input.size(); ++k) {
            auto h = start(c);
            h->Feed(c.input.substr(0, k));
            h->Feed(c.input.substr(k));
            EXPECT_EQ(h->Output(), c.blocks) << c.name << " split at " << k;
        }
    }
}

template <class Case, class Start>
void ExpectOneByteAtATime(const std::vector<Case>& cases, Start start) {
    for (const Case& c : cases) {
        auto h = start(c);
        for (char ch : c.input) {
            // Built from a count and a character, the string carries a zero byte too.
            h->Feed(std::string(1, ch));
        }
        EXPECT_EQ(h->Output(), c.blocks) << c.name;
    }
}

} // namespace blockcapture
