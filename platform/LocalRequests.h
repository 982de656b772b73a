#pragma once
// Requests between processes of one user on this machine: a Unix stream socket that the
// running program serves from a thread of its own, and the call of a client.
//
// The socket lies in the user's runtime folder ($XDG_RUNTIME_DIR, when it is a folder
// only the user can enter) or else in the program's folder, named from a hash of the
// folder's canonical path so the path stays short; it is made 0600. A request is one
// line of bounded size (or what the client sent before it shut its sending side); the
// server takes the caller's user from the peer credentials, hands the request to its
// handler and sends the handler's answer, then closes. A client that sends no whole
// request in time is dropped; a handler that does not answer in time gets its time-out
// answer sent instead. Neither holds up the other clients.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tepora {

// The socket's path for the program's folder. runtimeDir is $XDG_RUNTIME_DIR (empty or
// null: unset); it is used when it is an absolute path to a folder of this user that
// nobody else may enter and the path fits a socket address, else the folder is used.
std::string LocalSocketPath(const std::string& folder, const char* runtimeDir);

// The longest path a socket address holds.
std::size_t MaxLocalSocketPath();

// Who sent a request.
struct TLocalPeer {
    unsigned uid = 0;
    int pid = 0;
    std::string user; // the user name of uid (its number when it has none)
};

// Sends the answer to a request; call it once, from any thread, at any time (after
// the server stopped or the client left it does nothing).
using TLocalReply = std::function<void(const std::string& answer)>;
// Gets each request (without its line end) on the server's thread; it must not wait
// long: what takes time is handed on and answered through reply later.
using TLocalHandler = std::function<void(const std::string& request, const TLocalPeer& peer, TLocalReply reply)>;

struct TLocalServerLimits {
    std::size_t maxRequest = 4096; // bytes of a request, its line end not counted
    double idleSeconds = 5;        // a client's time to send its whole request
    double answerSeconds = 30;     // the handler's time to answer
    int maxClients = 32;           // connections served at once; more are refused
    // What the server answers itself.
    std::string tooLongAnswer = "error\nthe request is too long\n";
    std::string lateAnswer = "error\nno answer in time\n";
    std::string busyAnswer = "error\ntoo many requests at once\n";
};

class TLocalServer {
public:
    TLocalServer();
    ~TLocalServer(); // stops
    TLocalServer(const TLocalServer&) = delete;
    TLocalServer& operator=(const TLocalServer&) = delete;

    // Makes the socket at path and starts the thread. A socket file left at path (by a
    // process that ended) is removed first: the caller makes sure no other server of
    // the path runs (the folder's lock). False, with error, when it cannot.
    bool Start(const std::string& path, TLocalHandler handler, const TLocalServerLimits& limits, std::string& error);
    // Ends the thread (connections still open are closed unanswered) and removes the
    // socket file. Any number of times.
    void Stop();
    bool Running() const { return thread_.joinable(); }
    const std::string& Path() const { return path_; }

private:
    struct TShared;
    void Run();

    std::shared_ptr<TShared> shared_;
    std::thread thread_;
    std::string path_;
    int listenFd_ = -1;
    unsigned long long inode_ = 0; // of the socket file made
    TLocalHandler handler_;
    TLocalServerLimits limits_;
};

// A client's call: sends request (one line; a line end is added) and reads the whole
// answer, waiting at most timeoutSeconds for it. A server run by a user other than this
// one, root or the owner of the socket's folder gets nothing (Failed, with the reason).
struct TLocalCall {
    enum class TResult {
        Answered, // answer holds what the server sent
        NoServer, // nobody serves the path (no socket file, or one nobody listens on)
        Failed,   // error says why
    };
    TResult result = TResult::Failed;
    std::string answer;
    std::string error;
};
TLocalCall CallLocalServer(const std::string& path, const std::string& request, double timeoutSeconds,
                           std::size_t maxAnswer = 1 << 20);

} // namespace tepora
