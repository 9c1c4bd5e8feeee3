// The board: the bulletins folder, shared by every node. The sysop's own
// bulletins are text (.txt), pipe-code (.pip) and ANSI (.ans) files in it;
// callers' posts are text files the door numbers, post-00001.txt and on.
// Everything here is code page 437, as the files are.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class BulletinKind { Text, PipeCodes, Ansi };

struct Bulletin {
  std::string FileName;  // its name in the folder
  BulletinKind Kind = BulletinKind::Text;
  std::string Title;  // what the menu shows: never empty, no control characters
  bool IsPost = false;  // a caller's post, numbered by the door
};

struct Post {
  std::string Title;
  std::string Author;
  std::string When;
  std::vector<std::string> Lines;
};

// Most characters of a title; a post's lines are at most kLongestPostLine
// characters, and a post at most kMostPostLines lines. Longer ones are cut.
constexpr size_t kLongestTitle = 60;
constexpr size_t kLongestPostLine = 79;
constexpr size_t kMostPostLines = 200;
// The menu lists at most this many bulletins; past it, the oldest posts are
// left out.
constexpr size_t kMostListed = 200;
// Posts the folder holds at most; a post past it is refused until the sysop
// removes some.
constexpr size_t kMostPosts = 1000;

// A text made safe to store and to show: control characters (code page 437
// 0-31 and 127, ESC among them) become blanks, so no escape sequence or line
// break can come out of it; cut to maxLength characters.
std::string CleanText(std::string_view text, size_t maxLength);

// What kind of bulletin a file name is, from its extension in any letter
// case; false for a name that is none.
bool KindOfName(std::string_view name, BulletinKind& kind);

// A bulletin's title from the start of its file (head) and its last 128
// bytes (tail): an ANSI file's SAUCE title when it has one, else the first
// line with text (pipe codes and escape sequences left out), else the file's
// name without its extension. Cleaned and cut to kLongestTitle.
std::string TitleOf(std::string_view head, std::string_view tail, BulletinKind kind, std::string_view fileName);

// The bulletins of the folder: the sysop's first, by name; then the posts,
// newest first (by the time they were written, then by number); at most
// kMostListed. Only regular files are listed, never a
// link; names starting with a dot are never bulletins. No folder yet is an
// empty board. False, with a reason, when the folder is there but cannot be
// read.
bool ListBulletins(const std::string& folder, std::vector<Bulletin>& list, std::string& reason);

// A node holds the board's lock for the few milliseconds a save takes; one
// that holds it longer than this has hung, and the caller is told the board
// is busy.
constexpr std::chrono::milliseconds kLockPatience{10000};

// Saves a post as the first free numbered file of the folder (made if
// missing), its name in fileName. Nodes posting at the same moment take turns
// on a lock file in the folder, so each gets a number of its own; the post is
// written to a temporary file made afresh under a name nobody can guess,
// flushed to disk and moved to its name without replacing anything there, so
// the folder holds the whole post or none of it. False, with a reason, when it
// cannot be saved: the lock is busy for longer than patience, the board is
// full, or the file cannot be written. The post is the caller's to keep and
// try again: a later attempt while the lock is still busy goes on with the
// wait the last one left (the door keeps one thread waiting for the lock,
// however often it tries).
bool SavePost(const std::string& folder, const Post& post, std::string& fileName, std::string& reason,
              std::chrono::milliseconds patience = kLockPatience);
