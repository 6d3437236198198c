// Named pipes: a Unix-domain stream socket "<run directory>/pipe/<name>"
// listened on by the channel layer, each connection adopted as a type 4
// channel (members of CommLayer). Only the server's user reaches the run
// directory (0700); the client's user name comes from its credentials.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "client/one_shot.h"
#include "platform/error_numbers.h"
#include "server/comm_channel.h"
#include "server/run_directory.h"
#include "server/shell_helpers.h"

// Takes the uid from the peer's SO_PEERCRED credentials and returns its account name, cut to 32
// characters and upper-cased; the result is empty when the credentials cannot be read.
std::string PeerUserName(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return {};
  std::string name = AccountName(peer.uid);
  name.resize(std::min<size_t>(name.size(), 32));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Only one pipe listener may exist; "<Disabled>" succeeds without listening, and "<Database Name>"
// listens under the database's own name.
StatusPair CommLayer::PipeListen(const std::string& value, const std::string& database) {
  if (pipe_listener_.load() != -1) return {ERR_ALREADY_LISTENING_SERVICE, -1};
  if (SameNoCase(value, "<Disabled>")) return {0, -1};
  const std::string name = SameNoCase(value, "<Database Name>") ? database : value;
  if (!UsableDatabaseFileName(name))
    return {ERR_ERROR_CREATING_NAMED_PIPE, OsStatus(OSG_CREATE_PIPE, EINVAL)};
  std::string directory, error;
  if (!RunDirectory(&directory, &error))
    return {ERR_ERROR_CREATING_NAMED_PIPE, OsStatus(OSG_CREATE_PIPE, EACCES)};
  directory += "/pipe";
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
    return {ERR_ERROR_CREATING_NAMED_PIPE, OsStatus(OSG_CREATE_PIPE, errno)};
  const std::string path = local::SocketPath(directory, name);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating NUL, which the memcpy below copies as the extra
  // byte, so a path exactly as long as sun_path is refused.
  if (path.size() >= sizeof address.sun_path)
    return {ERR_ERROR_CREATING_NAMED_PIPE, OsStatus(OSG_CREATE_PIPE, ENAMETOOLONG)};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // A file left by a server that was killed is taken over; a pipe another
  // running server listens on is not.
  if (local::SomeoneListens(path))
    return {ERR_ERROR_CREATING_NAMED_PIPE, OsStatus(OSG_CREATE_PIPE, EADDRINUSE)};
  // The leftover socket file must go first, because bind fails with EADDRINUSE on an existing
  // path.
  unlink(path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {ERR_ERROR_CREATING_NAMED_PIPE, OsStatus(OSG_CREATE_PIPE, errno)};
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, 255) != 0) {
    // errno is saved because close and unlink may overwrite it before the status is built.
    const int failed = errno;
    close(fd);
    unlink(path.c_str());
    return {ERR_ERROR_CREATING_NAMED_PIPE, OsStatus(OSG_CREATE_PIPE, failed)};
  }
  // The channel is taken only once the socket listens, so each earlier failure has only the
  // descriptor and the file to undo.
  const int32_t c = AllocChannel(CHANNEL_PIPE_LISTENER);
  if (c < 0) {
    close(fd);
    unlink(path.c_str());
    return {ERR_NO_AVAILABLE_CHANNEL_ID, -1};
  }
  channel(c).fd.store(fd);
  if (const int failed = PumpOfChannel(c).Associate(fd, c, channel(c).generation.load());
      failed != 0) {
    FreeChannel(c);
    unlink(path.c_str());
    return {ERR_ERROR_CREATING_NAMED_PIPE, OsStatus(OSG_ASSOCIATE, failed)};
  }
  // pipe_listener_ is stored last, so a later call that sees a listener at the first check also
  // finds the path recorded.
  pipe_path_ = path;
  pipe_bound_.store(true);
  pipe_listener_.store(c);
  StartAccept(c);
  return {0, -1};
}

// When no channel is free, the connection is closed and an accept record carrying
// ERR_NO_AVAILABLE_CHANNEL_ID is still delivered.
void CommLayer::AdoptPipe(int fd) {
  CommIoRecord accepted;
  accepted.kind = IO_ACCEPT;
  accepted.result = 0;
  const std::string user = PeerUserName(fd);
  ChannelPeer peer;
  peer.fd = fd;
  // peer.user points into the local string, which lives only until AdoptPipe returns.
  peer.user = user.c_str();
  const int32_t c = AllocChannel(CHANNEL_PIPE, peer);
  if (c < 0) {
    close(fd);
    accepted.result = ERR_NO_AVAILABLE_CHANNEL_ID;
    Deliver(&accepted);
    return;
  }
  DeliverAccepted(c, fd, ERR_SERVER_REJECTED_NAMED_PIPE, &accepted);
}
