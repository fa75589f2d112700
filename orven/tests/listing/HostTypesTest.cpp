/*
 * Checks the rules that turn a server's greeting, SYST reply and HELP text into a host type
 * number, and the flags for the commands a server offers. For greetings and SYST replies 0 means
 * that no rule matched, which differs from 6000, the type still left to detection. The HELP rules
 * start from the type known so far. Command flags come either from scanning HELP lines or, for
 * some types, straight from the type.
 */
#include "listing/HostTypes.h"

#include <gtest/gtest.h>

using namespace orven;

TEST(HostTypes, NamesAndNumbers) {
    EXPECT_EQ(hostTypeTable().size(), 32u);
    EXPECT_STREQ(hostTypeName(6000), "Automatic detect");
    EXPECT_STREQ(hostTypeName(6010), "UNIX (standard)");
    EXPECT_STREQ(hostTypeName(6019), "PDP11 RSX11M");
    EXPECT_STREQ(hostTypeName(6031), "Stratus VOS");
    // Numbers just outside 6000 to 6031 give an empty string and not a null pointer, which
    // EXPECT_STREQ tells apart.
    EXPECT_STREQ(hostTypeName(6032), "");
    EXPECT_STREQ(hostTypeName(5999), "");
    // A type's place in the table is its number less 6000, so inserting or sorting entries would
    // break this.
    for (std::size_t i = 0; i < hostTypeTable().size(); ++i) {
        EXPECT_EQ(hostTypeTable()[i].type, 6000 + i);
    }
}

// The first line also holds the words KNET and RSX, which lead to other types in later rows, so
// moving a rule can change the result.
TEST(HostTypes, GreetingRulesInOrder) {
    struct G {
        const char* line;
        HostType type;
    };
    const G cases[] = {
        {"220 Spartacus KNET RSX", host::IbmSpartacusKnet}, // first rule wins
        {"220 Novell LAN Workplace", host::SuperTcp},
        {"220 host (EXOS 8010)", host::Unisys5000},
        {"220 vax MultiNet FTP Server Process", host::VmsMultiNet},
        {"220-KNET/MVS ready", host::IbmMvsKnet},
        {"220 RSX-11M", host::Pdp11Rsx11m},
        {"220 N1BEE", host::Ka9qNos},
        {"220 IBM OS/2 TCP/IP FTP", host::IbmPcTcpIp},
        {"220 hobbes FTP", host::WinQvtNet}, // needs the blank before
        {"220 box OS-9 ftpd", host::Os9},
        {"220 GCOS 8", host::BullGcos},
        {"220 BULL server", host::BullGcos},
        {"220 Amiga ftpd", host::Amiga},
        {"220 JNOS", host::Ka9qNos},
        {"220 Rational FTP", host::IbmR1000},
        {"220 CP-6 FTP", host::BullCp6},
        {"220 vsFTPd 3.0.3", 0},
        {"220hobbes ", 0},
        {"220 multinet ftp", 0}, // case-sensitive
    };
    for (const G& g : cases) {
        EXPECT_EQ(greetingHostType(g.line), g.type) << g.line;
    }
}

// Specific rules must come before general ones: "VMS MultiNet" also holds VMS, and with the order
// reversed it would be taken for VmsUcx.
TEST(HostTypes, SystRules) {
    struct S {
        const char* line;
        HostType type;
    };
    const S cases[] = {
        {"215 Windows_NT", host::MicrosoftNt},
        {"215 WINDOWS_NT version 5.0", host::MicrosoftNt},
        {"215 a PC system", host::Brelvin},
        {"215 MACOS Peter's Server", host::MacPeterServer},
        {"215 OS/2 operating system", host::IbmPcTcpIp},
        {"215 ULTRIX", host::Unix},
        {"215 UNIX Type: L8", host::Unix},
        {"215 MVS is the operating system", host::IbmMvs},
        {"215 QVT/Net", host::WinQvtNet},
        {"215 NCSA", host::NcsaCutcp},
        {"215 Chameleon", host::Chameleon},
        {"215 NetManage", host::Chameleon},
        {"215 VMS MultiNet V4.1", host::VmsMultiNet},
        {"215 VMS system type", host::VmsUcx},
        {"215 OS/400 is the remote operating system", host::IbmAs400},
        {"215 X MTS SYSTEM", host::IbmPcTcpIp},
        {"215 X VM IS the system", host::IbmVm},
        {"215 VOS", host::StratusVos},
        {"215 Tandem", host::Tandem},
        {"215 something else", 0},
    };
    for (const S& s : cases) {
        EXPECT_EQ(systHostType(s.line), s.type) << s.line;
    }
    EXPECT_TRUE(systNamesRsx("215 RSX-11M"));
    EXPECT_FALSE(systNamesRsx("215 rsx"));
}

TEST(HostTypes, HelpFirstLineAndScan) {
    EXPECT_EQ(helpFirstLineHostType(6000, "214-NCSA Telnet"), host::NcsaCutcp);
    EXPECT_EQ(helpFirstLineHostType(6000, "214-CUTCP"), host::NcsaCutcp);
    EXPECT_EQ(helpFirstLineHostType(6000, "214-MACB"), host::MacNcsa);
    EXPECT_EQ(helpFirstLineHostType(6000, "214-PC FTP server commands"), host::WinQvtNet);
    // This is one letter short of "PC FTP server", so the fallback for a first line without a
    // known name applies and gives Unix.
    EXPECT_EQ(helpFirstLineHostType(6000, "214-PC FTP serve"), host::Unix);
    EXPECT_EQ(helpFirstLineHostType(6000, "214 QVT"), host::WinQvtNet);
    EXPECT_EQ(helpFirstLineHostType(6000, "214-The following commands"), host::Unix);
    // The first argument is the type known so far. NcsaCutcp can still be refined to MacNcsa, but
    // Unix stays even when the line names both MACB and NCSA.
    EXPECT_EQ(helpFirstLineHostType(host::NcsaCutcp, "214 MACB"), host::MacNcsa);
    EXPECT_EQ(helpFirstLineHostType(host::Unix, "214 MACB NCSA"), host::Unix);

    RemoteCommandFlags f;
    // The same f takes one HELP line after another, and a line sets the flags for the commands it
    // names. XMKD and XRMD are enough for the directory flags, and RNFR alone allows renaming.
    scanHelpLine(" XMKD XRMD", f);
    EXPECT_EQ(f.mkdirAllowed, 1);
    EXPECT_EQ(f.rmdirAllowed, 1);
    EXPECT_EQ(f.renameAllowed, 0);
    scanHelpLine(" RNFR DELE", f);
    EXPECT_EQ(f.renameAllowed, 1);
    EXPECT_EQ(f.deleteAllowed, 1);
}

// A true result means that the flags were set from the type alone; Unix gives false. The reset
// before each further type keeps flags of the previous one from carrying over, which the checks
// for 0 depend on.
TEST(HostTypes, FlagsWithoutHelp) {
    RemoteCommandFlags f;
    EXPECT_TRUE(applyTypeFlagsWithoutHelp(host::SunSolaris, f));
    EXPECT_EQ(f.mkdirAllowed + f.rmdirAllowed + f.renameAllowed + f.deleteAllowed, 4);
    f.reset();
    EXPECT_TRUE(applyTypeFlagsWithoutHelp(host::Ka9qNos, f));
    EXPECT_EQ(f.renameAllowed, 0);
    EXPECT_EQ(f.useCdup, 0);
    EXPECT_EQ(f.mkdirAllowed, 1);
    f.reset();
    EXPECT_TRUE(applyTypeFlagsWithoutHelp(host::CdcCyber, f));
    EXPECT_EQ(f.deleteAllowed, 1);
    EXPECT_EQ(f.useCdup, 0);
    f.reset();
    EXPECT_TRUE(applyTypeFlagsWithoutHelp(host::BullCp6, f));
    EXPECT_EQ(f.useCdup, 1);
    EXPECT_EQ(f.mkdirAllowed, 0);
    EXPECT_FALSE(applyTypeFlagsWithoutHelp(host::Unix, f));
}
