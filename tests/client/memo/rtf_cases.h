/*
 * Sample RTF documents shared by the reader tests, each paired with the plain text expected from
 * it. rtf_test runs every case through read, write and plain-text checks. It also picks single
 * cases by name to look closely at their runs and tables.
 */
#pragma once

#include <string_view>

// RTF as older Windows rich-edit controls and other programs wrote it into memos.
namespace kivo::memo::test {

// Each field views a string literal, so the array can be constexpr and stays valid for the whole
// program.
struct RtfCase {
    // Becomes the test instance's name and part of a temporary file name, and caseNamed finds a
    // case by it, so it stays unique and made only of letters and digits.
    std::string_view name;
    std::string_view rtf;
    std::string_view plain; // plainText() of the document read
};

// The "Picture" case's image bytes as hex; tests turn it into bytes with hexBytes to compare with
// the data the reader stores.
inline constexpr std::string_view pngHex =
    "89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a730000001249444154789c63f8cfc0c000c20cff"
    "8100001fee05fb0bd9688b0000000049454e44ae426082";

// Expected plain text follows these conventions. Paragraphs are joined with "\n", and the last
// \par adds nothing. \line becomes "\n" and \tab a tab. A bullet paragraph starts with its bullet
// text and a tab. A hyperlink shows only its result text. A picture shows nothing, so the spaces
// on either side of it meet. An embedded object shows its \result text. Protected text shows as
// usual. \info, \stylesheet and \* groups show nothing. The raw line breaks inside the literals
// carry no text.
inline constexpr RtfCase rtfCases[] = {
    {"Formatted",
     R"({\rtf1\ansi\ansicpg1252\deff0\deflang1031{\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\froman\fprq2\fcharset0 Times New Roman;}}
{\colortbl ;\red255\green0\blue0;\red0\green128\blue0;}
{\*\generator Msftedit 5.41.21.2510;}\viewkind4\uc1\pard\f0\fs20 Plain \b bold\b0 , \i italic\i0 , \ul under\ulnone , \cf1 red\cf0  and \cf2\highlight1 green on red\cf0\highlight0 .\par
\pard\qc\f1\fs28 Centred title\par
\pard\qj\li720\ri360\sb120\sa240\sl360\slmult1\f0\fs20 Justified and indented\line second line\tab tabbed\par
E = mc\super 2\nosupersub  and H\sub 2\nosupersub O, \strike struck\strike0\par
}
)",
     "Plain bold, italic, under, red and green on red.\nCentred title\nJustified and indented\nsecond "
     "line\ttabbed\nE = mc2 and H2O, struck"},
    {"Bullets",
     R"({\rtf1\ansi\ansicpg1252\deff0\deflang1031{\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\fnil\fcharset2 Symbol;}}
{\*\generator Riched20 5.50.99.2014;}\viewkind4\uc1\pard\f0\fs20 Shopping:\par
\pard{\pntext\f1\'B7\tab}{\*\pn\pnlvlblt\pnf1\pnindent0{\pntxtb\'B7}}\fi-200\li200 bread\par
{\pntext\f1\'B7\tab}milk\par
{\pntext\f1\'B7\tab}\b cheese\b0\par
\pard done\par
}
)",
     "Shopping:\n•\tbread\n•\tmilk\n•\tcheese\ndone"},
    {"Hyperlink",
     R"({\rtf1\ansi\ansicpg1252\deff0\deflang1031{\fonttbl{\f0\fswiss\fcharset0 Arial;}}
{\colortbl ;\red0\green0\blue255;}
{\*\generator Msftedit 5.41.15.1515;}\viewkind4\uc1\pard\f0\fs20 See {\field{\*\fldinst{HYPERLINK "http://www.example.com/a?b=1"}}{\fldrslt{\ul\cf1 the example page}}}\f0\fs20  for details.\par
}
)",
     "See the example page for details."},
    {"GreekCodePage",
     R"({\rtf1\ansi\ansicpg1253\deff0\deflang1032{\fonttbl{\f0\fswiss\fcharset161{\*\fname Arial;}Arial Greek;}{\f1\fswiss\fcharset0 Arial;}}
\viewkind4\uc1\pard\f0\fs20\'ca\'e1\'eb\'e7\'ec\'dd\'f1\'e1 \'eb\'dc\'e8\'ef\'f2 \f1 - ok\par
}
)",
     "Καλημέρα λάθος - ok"},
    {"GreekUnicode",
     R"({\rtf1\ansi\ansicpg1252\deff0\deflang1031{\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\fswiss\fcharset161 Arial Greek;}}
\viewkind4\uc1\pard\f0\fs20 Text \f1\u922\'ca\u945\'e1\u955\'eb\u951\'e7\u956\'ec\u941\'dd\u961\'f1\u945\'e1\f0  end\par
}
)",
     "Text Καλημέρα end"},
    {"CentralEuropean",
     R"({\rtf1\ansi\ansicpg1250\deff0\deflang1029{\fonttbl{\f0\fswiss\fcharset238 Arial CE;}{\f1\froman\fcharset238 Times New Roman CE;}}
\viewkind4\uc1\pard\f0\fs20 P\'f8\'edli\'9a \'9elu\'9dou\'e8k\'fd k\'f9\'f2 \'fap\'ecl \'ef\'e1belsk\'e9 \'f3dy.\par
\f1\'a3\'f3d\'9f, Gda\'f1sk, Szeged\par
}
)",
     "Příliš žluťoučký kůň úpěl ďábelské ódy.\nŁódź, Gdańsk, Szeged"},
    {"Picture",
     R"({\rtf1\ansi\ansicpg1252\deff0\deflang1031{\fonttbl{\f0\fswiss\fcharset0 Arial;}}
\viewkind4\uc1\pard\f0\fs20 Logo: {\pict\pngblip\picw2\pich2\picwgoal300\pichgoal300
89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a730000001249444154789c63f8cfc0c000c20cff
8100001fee05fb0bd9688b0000000049454e44ae426082}
 and text after.\par
}
)",
     "Logo:  and text after."},
    {"Object",
     R"({\rtf1\ansi\ansicpg1252\deff0\deflang1031{\fonttbl{\f0\fswiss\fcharset0 Arial;}}
\viewkind4\uc1\pard\f0\fs20 Before {\object\objemb{\*\objclass Excel.Sheet.8}\objw2880\objh720{\*\objdata
01050000020000000b0000004578636500000000000000000000
}{\result {\f0 Total 42}}} after.\par
Chart {\object\objemb\objw1440\objh1440{\*\objdata 0105}{\result{\pict\wmetafile8\picw2540\pich2540\picwgoal1440\pichgoal1440
0100090000035a00000000003100000000000400000003010800050000000b0200000000}}} here.\par
}
)",
     "Before Total 42 after.\nChart  here."},
    {"Destinations",
     R"({\rtf1\ansi\ansicpg1252\deff0\deflang1031{\fonttbl{\f0\fswiss\fcharset0 Arial;}}{\stylesheet{\s0\snext0 Normal;}{\s1 heading 1;}}
{\info{\author Someone}{\title A memo}}{\*\generator Riched20 10.0.19041;}{\*\unknowndestination never shown}\viewkind4\uc1\pard\f0\fs20 Visible \protect protected\protect0  text.\par
\sa200\sl276\slmult1 Spaced {\b paragraph}.\par
}
)",
     "Visible protected text.\nSpaced paragraph."},
    {"MetafileAndCyrillic",
     R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\fswiss\fcharset204 Arial Cyr;}}
\viewkind4\uc1\pard\f0\fs20 Map {\pict\wmetafile8\picw2000\pich1000\picwgoal1134\pichgoal567 010009000003}.\par
\f1\'cf\'f0\'e8\'e2\'e5\'f2 \u1084\'ec\u1080\'e8\u1088\'f0\par
}
)",
     "Map .\nПривет мир"},
};

} // namespace kivo::memo::test
