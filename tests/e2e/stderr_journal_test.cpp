// Where a door's reason for a fatal ending goes when its standard error is a
// socket. A BBS run as a systemd service hands the journal's stream socket on
// to its doors as standard output and error (systemd names it in
// JOURNAL_STREAM); the reason must reach it. A door run by inetd has the caller
// on all three, and nothing meant for the sysop may reach the caller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/door_report.h"
#include "support/door_run.h"

namespace {

enum class Stdio {
  Journal,         // stdout and stderr the journal's socket, named in JOURNAL_STREAM; stdin /dev/null
  UnnamedSocket,   // the same, without JOURNAL_STREAM
  CallerOnAll,     // stdin, stdout and stderr one socket (inetd)
};

struct JournalCase {
  const char* Name;
  std::vector<std::string> DropFile;  // its name, then its lines; empty: none
  Stdio How;
  const char* Message;  // on the socket, or nullptr: nothing for the sysop may be there
};

const std::vector<std::string> kDoor32Handle77 = {"door32.sys", "2", "77", "115200", "Interop Test BBS", "1",
                                                  "Jane Caller", "testcaller", "100", "546", "1", "1"};

struct Ended {
  int Code = -1;
  std::string Socket;  // everything the door wrote on the socket
};

// Runs the door with the socket as the case says; our end is read until the
// door has gone.
Ended RunDoor(const Program& prog, const NodeDirectory& node, Stdio how) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return {};
  struct stat st {};
  fstat(sv[1], &st);
  const std::string journal =
      "JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const std::string dir = "/D" + node.Path();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: no sysop's screen
    const int null = open("/dev/null", O_RDWR);
    dup2(how == Stdio::CallerOnAll ? sv[1] : null, 0);
    dup2(sv[1], 1);
    dup2(sv[1], 2);
    syscall(SYS_close_range, 3u, ~0u, 0u);
    if (chdir(node.Path().c_str()) != 0) _exit(121);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=xterm-256color"};
    if (how == Stdio::Journal) env.push_back(journal);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = prog.Path;
    std::string node1 = "/N1";
    std::vector<char*> argv = {program.data(), const_cast<char*>(dir.c_str()), node1.data(), nullptr};
    execve(program.c_str(), argv.data(), envp.data());
    _exit(122);
  }
  close(sv[1]);
  Ended ended;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buf[4096];
  for (;;) {
    pollfd p{sv[0], POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      const ssize_t n = read(sv[0], buf, sizeof buf);
      if (n <= 0) break;  // the door (and every copy of its end) has gone
      ended.Socket.append(buf, static_cast<size_t>(n));
    }
    if (std::chrono::steady_clock::now() > giveUp) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(sv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ended.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ended;
}

class FatalReasonOnASocket : public ::testing::TestWithParam<std::tuple<Program, JournalCase>> {};

TEST_P(FatalReasonOnASocket, ReachesTheJournalNeverTheCaller) {
  const auto& [prog, c] = GetParam();
  NodeDirectory node;
  const bool door32 = !c.DropFile.empty() && c.DropFile[0] == "door32.sys";
  node.Config(door32 ? "DOOR32.SYS" : "DOOR.SYS");
  if (!c.DropFile.empty()) node.File(c.DropFile[0], std::vector<std::string>(c.DropFile.begin() + 1, c.DropFile.end()));
  const Ended ended = RunDoor(prog, node, c.How);
  EXPECT_EQ(ended.Code, prog.FatalCode) << ended.Socket;
  if (c.Message != nullptr) {
    EXPECT_NE(ended.Socket.find(c.Message), std::string::npos) << ended.Socket;
  } else {
    EXPECT_EQ(ended.Socket.find("HEY!"), std::string::npos) << "the sysop's message reached the caller";
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, FatalReasonOnASocket,
    ::testing::Combine(
        ::testing::Values(kCountdown, kCountdown2),
        ::testing::Values(
            // Before the line is known: only the journal's own name tells it
            // from a caller's socket.
            JournalCase{"MissingDropFileJournal", {}, Stdio::Journal, "HEY! DOOR.SYS Can't be opened for input!"},
            JournalCase{"MissingDropFileCallerOnAll", {}, Stdio::CallerOnAll, nullptr},
            // The line is the BBS's handle 77, so standard error is not the
            // caller's, named or not.
            JournalCase{"BadHandleJournal", kDoor32Handle77, Stdio::Journal, "handle 77: Bad file descriptor"},
            JournalCase{"BadHandleUnnamedSocket", kDoor32Handle77, Stdio::UnnamedSocket,
                        "handle 77: Bad file descriptor"})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
    });

}  // namespace
