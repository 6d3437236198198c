// hbdump: reads the dump files a server wrote and prints the console's
// reports over them, so that a dump is read without a running server:
//
//   hbdump PATH [COMMAND...]
//
// PATH is a dump directory (its "bpool.mdmp" and "sqlpool.mdmp", either may
// be missing) or one dump file, told by its header's id. COMMAND is a
// console command line run over the files as the operator's console runs
// it over a live server: ZAVDUMP and ZAVSERV over the bufferpool image,
// SHOW, LIST and DUMP over the word storage image, REPORT FILEHEADER, HELP
// (BDUMP dumps only a live area).
// Without one: every file's header, then ZAVDUMP when there is a bufferpool
// image.
//
// Exit status 0 when every command ran, 1 when one failed (its status on
// standard error), 2 for a usage error or a file that cannot be read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diag/console.h"
#include "diag/dump_image.h"
#include "kernel/word_storage.h"

namespace {

// The console's output is kept in word-storage chunks: a small storage of
// the program's own holds them.
constexpr int64_t kStorageWords = 1 << 22;
constexpr int32_t kInitialWords = 1 << 16;
// The header's words before the area's word 0.
constexpr int64_t kHeaderWords = DUMP_FILE_HEADER_BYTES / 4;

void Usage() {
  std::fprintf(stderr, "usage: hbdump DUMP-DIRECTORY|DUMP-FILE [COMMAND...]\n");
}

struct DumpFiles {
  int bufferpool = -1;  // "bpool.mdmp"
  int32_t bufferpool_words = 0;
  std::string bufferpool_path;
  std::string storage_path;  // "sqlpool.mdmp"
  DumpImage storage;
  bool has_storage = false;
};

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// The id at the start of the file's header, empty when it cannot be read.
std::string FileId(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char id[21] = {};
  const ssize_t n = read(fd, id, 20);
  close(fd);
  return n > 0 ? std::string(id, strnlen(id, static_cast<size_t>(n))) : "";
}

// Opens the bufferpool image: its word count is what the file holds after
// the header, less the area's unused word 0.
bool OpenBufferpool(const std::string& path, DumpFiles* files) {
  files->bufferpool = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (files->bufferpool < 0 || fstat(files->bufferpool, &st) != 0) {
    std::fprintf(stderr, "hbdump: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const int64_t words = st.st_size / 4 - kHeaderWords - 1;
  files->bufferpool_words = static_cast<int32_t>(words < 0 ? 0 : words > INT32_MAX ? 0 : words);
  files->bufferpool_path = path;
  return true;
}

// Loads the word storage image whole; a file refused says why.
bool LoadStorage(const std::string& path, DumpFiles* files) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "hbdump: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  StatusPair status;
  const int32_t rc = DMPLoadStorageDump(&status, fd, &files->storage);
  close(fd);
  if (rc != 0) {
    std::fprintf(stderr, "hbdump: %s not loaded, status %d (%d, %d)\n", path.c_str(), rc, status.rc,
                 status.os_status);
    return false;
  }
  files->storage_path = path;
  files->has_storage = true;
  return true;
}

bool OpenFiles(const std::string& path, DumpFiles* files) {
  if (IsDirectory(path)) {
    const std::string bpool = path + "/bpool.mdmp", sqlpool = path + "/sqlpool.mdmp";
    const bool has_bpool = Exists(bpool), has_sqlpool = Exists(sqlpool);
    if (!has_bpool && !has_sqlpool) {
      std::fprintf(stderr, "hbdump: %s holds no bpool.mdmp or sqlpool.mdmp\n", path.c_str());
      return false;
    }
    return (!has_bpool || OpenBufferpool(bpool, files)) &&
           (!has_sqlpool || LoadStorage(sqlpool, files));
  }
  const std::string id = FileId(path);
  if (id == "BUFFERPOOLDUMP") return OpenBufferpool(path, files);
  if (id == "SQLPOOLDUMP") return LoadStorage(path, files);
  std::fprintf(stderr, "hbdump: %s is no dump file (id \"%s\")\n", path.c_str(), id.c_str());
  return false;
}

// Runs one command line through the console's interpreter, as the console
// request does, and writes its output chunk by chunk; its status.
int32_t RunCommand(int32_t* base, const ConsoleSource& source, const std::string& command) {
  // The console's words from word 5: its head, the reply's chunk, and the
  // command after them.
  const int32_t offset = CON_REPLY_ROOM + 1;
  std::vector<int32_t> con(static_cast<size_t>(offset) + command.size() / 4 + 2, 0);
  std::memcpy(con.data() + offset, command.data(), command.size());
  int32_t pending = 0;
  int32_t length = static_cast<int32_t>(command.size());
  for (;;) {
    con[CON_OFFSET - CON_WORDS] = offset;
    con[CON_ROOM - CON_WORDS] = static_cast<int32_t>(con.size());
    con[CON_LENGTH - CON_WORDS] = length;
    int32_t status = 0;
    DMPCommand(&status, base, con.data(), &pending, source);
    if (status != 0) return status;
    const int32_t* chunk = con.data() + (CON_CHUNK - CON_WORDS);
    std::fwrite(con.data() + (CON_TEXT - CON_WORDS), 1, static_cast<size_t>(chunk[CHUNK_USED]),
                stdout);
    if (chunk[CHUNK_NEXT] == 0) return 0;
    length = -2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "usage: hbdump DUMP-DIRECTORY|DUMP-FILE [COMMAND...]\n"
        "Runs one console command (ZAVDUMP, ZAVSERV, REPORT FILEHEADER, SHOW, LIST, DUMP,\n"
        "HELP) over the files a server's dump wrote, without a running server; without\n"
        "a command, each file's header and then ZAVDUMP. Exit status 0, 1 when the\n"
        "command failed, 2 for a usage error or a file that cannot be read.\n");
    return 0;
  }
  if (argc < 2) {
    Usage();
    return 2;
  }
  DumpFiles files;
  if (!OpenFiles(argv[1], &files)) return 2;
  std::vector<std::string> commands;
  if (argc > 2) {
    std::string line;
    for (int k = 2; k < argc; ++k) line += (k > 2 ? " " : "") + std::string(argv[k]);
    if (line.size() > CON_LINE_BYTES) {
      std::fprintf(stderr, "hbdump: a command holds at most %d bytes\n", CON_LINE_BYTES);
      return 2;
    }
    commands.push_back(line);
  }
  int32_t* base = SqlPoolCreate(kStorageWords, kInitialWords);
  if (base == nullptr) {
    std::fprintf(stderr, "hbdump: no storage for the output\n");
    return 2;
  }
  int32_t grow = kInitialWords;
  DSPoolMem(base, &grow, -1, 0);
  ConsoleSource source;
  source.file = files.has_storage ? &files.storage : nullptr;
  source.bufferpool = files.bufferpool;
  source.bufferpool_words = files.bufferpool_words;
  int exit_status = 0;
  auto run = [&](const std::string& command, const std::string& title) {
    if (!title.empty()) std::printf("%s\n", title.c_str());
    std::fflush(stdout);
    if (const int32_t status = RunCommand(base, source, command); status != 0) {
      std::fflush(stdout);
      std::fprintf(stderr, "hbdump: %s: status %d\n", command.c_str(), status);
      exit_status = 1;
    }
  };
  if (!commands.empty()) {
    run(commands[0], "");
  } else {
    // Each file's header, then the bufferpool report.
    if (files.has_storage) {
      ConsoleSource storage_only = source;
      storage_only.bufferpool = -1;
      std::printf("%s\n", files.storage_path.c_str());
      std::fflush(stdout);
      if (RunCommand(base, storage_only, "REPORT FILEHEADER") != 0) exit_status = 1;
    }
    if (files.bufferpool >= 0) {
      ConsoleSource bufferpool_only = source;
      bufferpool_only.file = nullptr;
      std::printf("%s\n", files.bufferpool_path.c_str());
      std::fflush(stdout);
      if (RunCommand(base, bufferpool_only, "REPORT FILEHEADER") != 0) exit_status = 1;
      run("ZAVDUMP", "");
    }
  }
  std::fflush(stdout);
  if (files.bufferpool >= 0) close(files.bufferpool);
  SqlPoolDestroy(base);
  return exit_status;
}
