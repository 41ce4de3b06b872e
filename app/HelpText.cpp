// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HelpText.h"

#include <cstring>
#include <sstream>

namespace {

// Where the text of an item starts in the help screen.
constexpr int kItemColumn = 20;

}  // namespace

const HelpPage& ProgramHelp()
{
    static const HelpPage page{
        {"カメラとマイクを Windows Media ファイルに録画します",
         "record a camera and a microphone into a Windows Media file"},
        {"使い方", "SYNOPSIS"},
        {{"kestrova [オプション]", "kestrova [OPTION]..."}, {"kestrova --repair FILE", "kestrova --repair FILE"}},
        {
            {"DESCRIPTION",
             {"説明", "DESCRIPTION"},
             false,
             {"カメラとマイクを録画して、映像と音声を一つの Windows Media ファイル\n"
              "(.wmv) に保存します。録画開始を押すと、カメラとその映像形式、マイクと\n"
              "その音声形式を選び、保存先のファイルを指定します。録画中はプレビューが\n"
              "表示され、停止を押すとファイルが完成します。画質のスライダーが映像の\n"
              "ビットレートを決めます。",
              "Kestrova records picture and sound from a camera and a microphone into one Windows Media file "
              "(ASF, .wmv: WMV2 video, WMA audio) while it shows the camera in its window. The start button asks "
              "for a camera and one of its video formats, a microphone and one of its audio formats, and the file "
              "to write; the stop button finishes the file. The quality slider sets the video bitrate from the "
              "frame size.\n"
              "\n"
              "Its windows and messages are in Japanese. It runs on Wayland (with Qt's Wayland platform, package "
              "qt6-wayland) and on X11."},
             {}},
            {"OPTIONS",
             {"オプション", "OPTIONS"},
             true,
             {"", ""},
             {
                 {"-h, --help", nullptr, {"このヘルプを表示して終了します", "Print the help, in Japanese, and exit."}},
                 {"-v, --version", nullptr, {"バージョンを表示して終了します", "Print the version and exit."}},
                 {"--repair",
                  "FILE",
                  {"途中で終わった録画ファイル FILE を修復して終了します\n"
                   "(下の「録画の修復」を参照)",
                   "Repair FILE, a recording left unfinished, and exit (see REPAIR below). It says, in Japanese, "
                   "the file's length and whether it was repaired or already whole, or why it was left as it is."}},
                 {"-platform",
                  "NAME",
                  {"ウィンドウを表示する Qt のプラットフォーム: wayland, xcb\n"
                   "Qt のほかの標準オプション (-style, -display など) も\n"
                   "使えます",
                   "The Qt platform that shows the windows: wayland or xcb (X11). Qt's other standard options "
                   "(-style, -display, ...) are taken too."}},
             }},
            {"EXIT STATUS",
             {"終了コード", "EXIT STATUS"},
             true,
             {"", ""},
             {
                 {"0",
                  nullptr,
                  {"正常に終了しました。録画中にウィンドウが閉じられたり、\n"
                   "SIGTERM, SIGINT, SIGHUP を受けたりしたときは、録画を\n"
                   "完成させてから終了します。\n"
                   "--repair: 修復したか、もともと完全なファイルでした",
                   "The program ended normally. Closing its window, or SIGTERM, SIGINT or SIGHUP (a logout, "
                   "Ctrl+C, a closed terminal), first finishes a recording in progress; a second signal ends the "
                   "program at once. With --repair: the file was repaired, or was whole already."}},
                 {"1",
                  nullptr,
                  {"起動できませんでした (理由はボックスとログに出ます)。\n"
                   "または表示を失いました (録画は完成させます)。\n"
                   "--repair: ファイルを修復できませんでした",
                   "The program could not start (the reason is shown in a box and written to the log), or it lost "
                   "its display (a recording in progress is finished first). With --repair: the file could not be "
                   "repaired, and the reason is printed."}},
                 {"2", nullptr, {"不明なオプションがありました", "An option the program does not know was given."}},
             }},
            {"ENVIRONMENT",
             {"環境変数", "ENVIRONMENT"},
             true,
             {"", ""},
             {
                 {"QT_LOGGING_RULES",
                  nullptr,
                  {"ログ: 通常はエラーだけを標準エラー出力に書きます。\n"
                   "録画の各段階を記録するには (不具合の報告に添えます):\n"
                   "  QT_LOGGING_RULES=\"kestrova.*.info=true\" \\\n"
                   "    kestrova 2> kestrova.log\n"
                   "カテゴリ: kestrova.devices, kestrova.recording,\n"
                   "kestrova.graph, kestrova.writer, kestrova.ui",
                   "The log. The program writes only errors, with GStreamer's own text, to the standard error. "
                   "Turning its categories on logs every step of a recording: kestrova.devices (the devices found "
                   "and opened), kestrova.recording (the formats, the start, the stop, the figures), kestrova.graph "
                   "(the graph, its elements and links, GStreamer's warnings and errors), kestrova.writer (the file "
                   "and its encoding) and kestrova.ui (every status line and error box). For a bug report:\n"
                   "  QT_LOGGING_RULES=\"kestrova.*.info=true\" kestrova 2> kestrova.log"}},
                 {"QT_MESSAGE_PATTERN",
                  nullptr,
                  {"ログの各行の形: \"%{time process} %{category}: %{message}\"\n"
                   "で時刻とカテゴリが付きます",
                   "The form of each log line; \"%{time process} %{category}: %{message}\" adds the time and the "
                   "category."}},
                 {"GST_DEBUG",
                  nullptr,
                  {"GStreamer 自身のログを同じ出力に加えます (例: GST_DEBUG=3)",
                   "Adds GStreamer's own log to the same output, e.g. GST_DEBUG=3."}},
                 {"QT_QPA_PLATFORM",
                  nullptr,
                  {"-platform と同じです (wayland, xcb)",
                   "The same as -platform (wayland, xcb). Unset, Qt takes wayland in a Wayland session when "
                   "qt6-wayland is installed, and xcb otherwise."}},
                 {"XDG_STATE_HOME",
                  nullptr,
                  {"録画のメモの場所 (既定値 ~/.local/state)",
                   "Where the notes of recordings in progress are kept; ~/.local/state when unset."}},
             }},
            {"FILES",
             {"ファイル", "FILES"},
             true,
             {"", ""},
             {
                 {"$XDG_STATE_HOME/kestrova/recording-PID",
                  nullptr,
                  {"録画中に書くメモ: 書き込み中のファイルのパスです。\n"
                   "録画が完成すると消えます。残っていれば、次の起動時に\n"
                   "そのファイルを修復します",
                   "The note of a recording in progress: the path of the file it writes, one note per running "
                   "program (PID). It goes when the recording is finished. A note left behind by a program that "
                   "was killed, crashed, or lost its display or power makes the next start repair that file."}},
                 {"~/Videos",
                  nullptr,
                  {"最初の保存ダイアログが開くフォルダ (xdg-user-dir VIDEOS)。\n"
                   "なければ作ります。その後は前回の録画のフォルダが開きます",
                   "The user's Videos folder (xdg-user-dir VIDEOS), where the first save dialog of a run opens; it "
                   "is made when missing. Later save dialogs open in the folder of the last recording."}},
             }},
            {"REPAIR",
             {"録画の修復", "REPAIR"},
             true,
             {"録画中にプログラムが強制終了されたり、電源が切れたりしても、ファイル\n"
              "には最後の約 1 秒を除く録画が残ります。ただし長さと索引がありません。\n"
              "次の起動時にプログラムはそのファイルをその場で修復し (残っている\n"
              "パケットからヘッダーを作り、途切れた最後のパケットを捨て、索引を\n"
              "作り直します)、状態表示に「前回の録画を修復しました」とパスと長さを\n"
              "出します。\n"
              "kestrova --repair FILE は一つのファイルを手で修復します。\n"
              "録画中のプログラムが書き込んでいるファイルには触れません。",
              "When the program is killed or crashes, or the machine loses power, during a recording, the file "
              "keeps all but at most the last second of it, without its duration and index. The next start repairs "
              "it in place (a header made from the packets present, a torn last packet dropped, the index "
              "rebuilt) and says so in the status log, with the file's path and length.\n"
              "\n"
              "kestrova --repair FILE repairs one file by hand. A file that a running recording writes into is "
              "left alone."},
             {}},
        }};
    return page;
}

int TerminalColumns(const std::string& line)
{
    int columns = 0;
    for (size_t i = 0; i < line.size();) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? c : c & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < line.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        // Wide: CJK, kana, Hangul, full-width forms.
        const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                          (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                          (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                          (code >= 0xFFE0 && code <= 0xFFE6);
        columns += wide ? 2 : 1;
        i += length;
    }
    return columns;
}

std::string HelpScreen(const HelpPage& page)
{
    constexpr HelpLanguage ja = HelpLanguage::Japanese;
    std::ostringstream out;
    const std::string usage = std::string(page.usageHeading.In(ja)) + ": ";
    for (size_t i = 0; i < page.usage.size(); ++i)
        out << (i == 0 ? usage : std::string(TerminalColumns(usage), ' ')) << page.usage[i].In(ja) << '\n';
    for (const HelpSection& section : page.sections) {
        out << '\n';
        if (section.headingInHelp)
            out << section.heading.In(ja) << ":\n";
        if (*section.lead.In(ja))
            out << section.lead.In(ja) << '\n';
        for (const HelpItem& item : section.items) {
            std::string term = std::string("  ") + item.term;
            if (item.argument)
                term += std::string(" ") + item.argument;
            const int columns = TerminalColumns(term);
            if (columns < kItemColumn - 1)
                out << term << std::string(kItemColumn - columns, ' ');
            else
                out << term << '\n' << std::string(kItemColumn, ' ');
            for (const char* text = item.text.In(ja); *text; ++text) {
                out << *text;
                if (*text == '\n')
                    out << std::string(kItemColumn, ' ');
            }
            out << '\n';
        }
    }
    return out.str();
}
