#pragma once

// The benchmarks' listing: a UNIX "ls -l" of the given size, one directory in
// ten, file names with a blank in them.

#include <cstdio>
#include <string>

inline std::string unixListing(int entries) {
    std::string text = "total 400000\r\n";
    char line[160];
    for (int i = 0; i < entries; ++i) {
        if (i % 10 == 0) {
            std::snprintf(line, sizeof line,
                          "drwxr-xr-x    2 1000     1000         4096 Jan 10 12:34 dir%06d\r\n", i);
        } else {
            std::snprintf(line, sizeof line,
                          "-rw-r--r--    1 1000     1000     %8d Mar  3  2024 file %06d.txt\r\n",
                          i * 37, i);
        }
        text += line;
    }
    return text;
}

// The same entries as a machine listing (MLSD fact lines), with the facts a
// common server sends.
inline std::string machineListing(int entries) {
    std::string text = "type=cdir;modify=20240110123400;perm=flcdmpe; /\r\n";
    char line[200];
    for (int i = 0; i < entries; ++i) {
        if (i % 10 == 0) {
            std::snprintf(line, sizeof line,
                          "type=dir;sizd=4096;modify=20240110123400;perm=flcdmpe;"
                          "unix.mode=0755; dir%06d\r\n",
                          i);
        } else {
            std::snprintf(line, sizeof line,
                          "type=file;size=%d;modify=20240303000000;perm=adfrw;"
                          "unix.mode=0644; file %06d.txt\r\n",
                          i * 37, i);
        }
        text += line;
    }
    return text;
}
