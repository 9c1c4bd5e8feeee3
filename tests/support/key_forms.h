// The keys real terminals send, one row per form: the bytes each terminal
// family sends for a key, with where they come from (xterm's ctlseqs, rxvt's
// manual, the Linux console's terminfo, SyncTERM's cterm keyboard), and the
// key they are. Shared by the decoder's unit table and the end-to-end test.
#pragma once

#include <string>

struct KeyForm {
  const char* Source;  // the terminal and the key, and where the bytes come from
  std::string Bytes;
  const char* Key;     // the key's name, as Key's enumerators spell it
};

inline const KeyForm kKeyForms[] = {
    // VT100 and ANSI cursor keys (xterm ctlseqs, "normal" cursor keys mode).
    {"VT100 Up", "\x1b[A", "Up"},
    {"VT100 Down", "\x1b[B", "Down"},
    {"VT100 Right", "\x1b[C", "Right"},
    {"VT100 Left", "\x1b[D", "Left"},
    {"xterm Home (PC-style)", "\x1b[H", "Home"},
    {"xterm End (PC-style)", "\x1b[F", "End"},
    // Application cursor keys and VT100 PF1-PF4 (xterm ctlseqs, DECCKM set).
    {"xterm application Up", "\x1bOA", "Up"},
    {"xterm application Down", "\x1bOB", "Down"},
    {"xterm application Right", "\x1bOC", "Right"},
    {"xterm application Left", "\x1bOD", "Left"},
    {"xterm application Home", "\x1bOH", "Home"},
    {"xterm application End", "\x1bOF", "End"},
    {"xterm F1 (PF1)", "\x1bOP", "F1"},
    {"xterm F2 (PF2)", "\x1bOQ", "F2"},
    {"xterm F3 (PF3)", "\x1bOR", "F3"},
    {"xterm F4 (PF4)", "\x1bOS", "F4"},
    {"keypad ENTER, application mode", "\x1bOM", "Enter"},
    // VT220 editing keypad and function keys (xterm ctlseqs, Linux console terminfo).
    {"VT220 Home (Find)", "\x1b[1~", "Home"},
    {"VT220 Insert", "\x1b[2~", "Insert"},
    {"VT220 Delete", "\x1b[3~", "Delete"},
    {"VT220 End (Select)", "\x1b[4~", "End"},
    {"VT220 PageUp", "\x1b[5~", "PageUp"},
    {"VT220 PageDown", "\x1b[6~", "PageDown"},
    {"xterm F5", "\x1b[15~", "F5"},
    {"xterm F6", "\x1b[17~", "F6"},
    {"xterm F7", "\x1b[18~", "F7"},
    {"xterm F8", "\x1b[19~", "F8"},
    {"xterm F9", "\x1b[20~", "F9"},
    {"xterm F10", "\x1b[21~", "F10"},
    {"xterm F11", "\x1b[23~", "F11"},
    {"xterm F12", "\x1b[24~", "F12"},
    // xterm's modifiers (ctlseqs "PC-Style Function Keys"): the key, modifier dropped.
    {"xterm Ctrl-Up", "\x1b[1;5A", "Up"},
    {"xterm Shift-Left", "\x1b[1;2D", "Left"},
    {"xterm Alt-End", "\x1b[1;3F", "End"},
    {"xterm Shift-F1", "\x1b[1;2P", "F1"},
    {"xterm Ctrl-F4", "\x1b[1;5S", "F4"},
    {"xterm Ctrl-Delete", "\x1b[3;5~", "Delete"},
    {"xterm Shift-F12", "\x1b[24;2~", "F12"},
    {"old xterm Ctrl-Up in SS3", "\x1bO5A", "Up"},
    {"xterm BackTab", "\x1b[Z", "BackTab"},
    // rxvt (rxvt(7) "Key Codes").
    {"rxvt Home", "\x1b[7~", "Home"},
    {"rxvt End", "\x1b[8~", "End"},
    {"rxvt F1", "\x1b[11~", "F1"},
    {"rxvt F2", "\x1b[12~", "F2"},
    {"rxvt F3", "\x1b[13~", "F3"},
    {"rxvt F4", "\x1b[14~", "F4"},
    {"rxvt Shift-Insert", "\x1b[2$", "Insert"},
    {"rxvt Ctrl-Delete", "\x1b[3^", "Delete"},
    {"rxvt Ctrl-Shift-Home", "\x1b[7@", "Home"},
    {"rxvt Shift-F5", "\x1b[15$", "F5"},
    {"rxvt Shift-Up", "\x1b[a", "Up"},
    {"rxvt Shift-Left", "\x1b[d", "Left"},
    {"rxvt Ctrl-Down", "\x1bOb", "Down"},
    {"rxvt Ctrl-Right", "\x1bOc", "Right"},
    // The Linux console (terminfo "linux": kf1-kf5, kf6 and up as VT220).
    {"Linux console F1", "\x1b[[A", "F1"},
    {"Linux console F2", "\x1b[[B", "F2"},
    {"Linux console F3", "\x1b[[C", "F3"},
    {"Linux console F4", "\x1b[[D", "F4"},
    {"Linux console F5", "\x1b[[E", "F5"},
    // ANSI-BBS terminals: SyncTERM's cterm keyboard.
    {"SyncTERM Home", "\x1b[H", "Home"},
    {"SyncTERM End", "\x1b[K", "End"},
    {"SyncTERM PageUp", "\x1b[V", "PageUp"},
    {"SyncTERM PageDown", "\x1b[U", "PageDown"},
    {"SyncTERM Insert", "\x1b[@", "Insert"},
    {"SyncTERM F5", "\x1bOt", "F5"},
    {"SyncTERM F6", "\x1bOu", "F6"},
    {"SyncTERM F7", "\x1bOv", "F7"},
    {"SyncTERM F8", "\x1bOl", "F8"},
    {"SyncTERM F9", "\x1bOw", "F9"},
    {"SyncTERM F10", "\x1bOx", "F10"},
};
