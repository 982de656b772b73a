#include "common/MsgChain.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/LineFile.h"

namespace tepora {

namespace {

const EVP_MD* Sha256()
{
    // Fetched once: an implicit fetch per digest would cost more than the digest.
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

const char StartWords[] = "{Information} Links of the message log start with this line; the ";
const char StartTail[] = " lines before it were written without them";

// The lines of a file without their line ends (LF or CR LF); a last line without a
// line end counts. False when it cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines)
{
    lines.clear();
    if (IsNonRegularFile(path))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t lf = bytes.find('\n', pos);
        size_t end = lf == std::string::npos ? bytes.size() : lf;
        size_t stop = end > pos && bytes[end - 1] == '\r' ? end - 1 : end;
        lines.emplace_back(bytes, pos, stop - pos);
        pos = lf == std::string::npos ? bytes.size() : lf + 1;
    }
    return true;
}

// Whether line (1-based number) is the line that starts a chain after number-1 lines
// without links.
bool IsChainStart(const std::string& line, long long number)
{
    const std::string want = ChainStartText(number - 1);
    return line.size() >= want.size() && line.compare(line.size() - want.size(), want.size(), want) == 0;
}

std::string LineText(const std::string& line)
{
    constexpr size_t Shown = 200;
    return line.size() > Shown ? line.substr(0, Shown) + "..." : line;
}

} // namespace

std::string ChainLink(std::string_view previous, std::string_view line)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // One context per thread, used again for every link.
    struct FreeContext {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    thread_local std::unique_ptr<EVP_MD_CTX, FreeContext> context(EVP_MD_CTX_new());
    EVP_MD_CTX* ctx = context.get();
    const bool ok = ctx && EVP_DigestInit_ex(ctx, Sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, previous.data(), previous.size()) == 1 &&
                    EVP_DigestUpdate(ctx, line.data(), line.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, digest, &size) == 1;
    if (!ok)
        return std::string(); // never matches a link, so the check fails rather than passes
    static const char Hex[] = "0123456789abcdef";
    std::string hex(size * 2, '0');
    for (unsigned int i = 0; i < size; ++i) {
        hex[2 * i] = Hex[digest[i] >> 4];
        hex[2 * i + 1] = Hex[digest[i] & 15];
    }
    return hex;
}

std::string ChainFileName(const std::string& logPath)
{
    return logPath + ".chain";
}

std::string ChainStartText(long long unlinkedLines)
{
    return StartWords + std::to_string(unlinkedLines) + StartTail;
}

TLogCheck CheckLog(const std::string& logPath)
{
    TLogCheck result;
    std::vector<std::string> log, chain;
    if (!ReadLines(logPath, log)) {
        result.text = "Cannot read " + logPath + "\n";
        return result;
    }
    const std::string chainPath = ChainFileName(logPath);
    const bool haveChain = ReadLines(chainPath, chain);
    const long long L = static_cast<long long>(log.size());
    const long long C = static_cast<long long>(chain.size());
    if (!haveChain && L > 0) {
        result.text = "Line 1 has no link: there is no chain " + chainPath +
                      " (the log was written by an older version, or its chain was removed)\n";
        return result;
    }

    // Where the links begin: at line 1, or at the line that started a chain in a log
    // kept before links were.
    long long start = 1;
    if (L > 0 && C > 0 && ChainLink(ZeroLink, log[0]) != chain[0]) {
        for (long long j = 2; j <= L; ++j)
            if (IsChainStart(log[j - 1], j)) {
                if (ChainLink(ZeroLink, log[j - 1]) == chain[0]) {
                    start = j;
                    result.text = "Lines 1 to " + std::to_string(j - 1) +
                                  " were written by an older version without links and are not checked\n";
                }
                break;
            }
    }

    auto at = [&](long long number) -> const std::string& { return log[static_cast<size_t>(number - 1)]; };
    std::string previous = ZeroLink;
    long long k = start; // log line
    long long c = 0;     // its link in the chain (0-based)
    for (;; ++k, ++c) {
        if (k > L && c >= C)
            break;
        const std::string n = std::to_string(k);
        if (k > L) {
            result.text += "Line " + n + " was removed: the log ends at line " + std::to_string(L) +
                           ", its chain goes on to line " + std::to_string(start + C - 1) + "\n";
            return result;
        }
        if (c >= C) {
            result.text += "Line " + n + " has no link: the chain ends " +
                           (k == 1 ? std::string("before it") : "at line " + std::to_string(k - 1)) + ": " +
                           LineText(at(k)) + "\n";
            return result;
        }
        const std::string link = ChainLink(previous, at(k));
        if (link == chain[static_cast<size_t>(c)]) {
            previous = link;
            continue;
        }
        // Which change explains the mismatch: the next line carries this link (a line
        // was inserted here), this line carries the next link (the line here was
        // removed), or both (two lines swapped); otherwise the line was changed.
        const bool inserted = k + 1 <= L && ChainLink(previous, at(k + 1)) == chain[static_cast<size_t>(c)];
        const bool removed = c + 1 < C && ChainLink(chain[static_cast<size_t>(c)], at(k)) ==
                                              chain[static_cast<size_t>(c + 1)];
        if (inserted && removed)
            result.text += "Line " + n + " was changed (swapped with line " + std::to_string(k + 1) + "): ";
        else if (inserted)
            result.text += "Line " + n + " was inserted: ";
        else if (removed)
            result.text += "Line " + n + " was removed; the log's line " + n + " now is: ";
        else
            result.text += "Line " + n + " was changed: ";
        result.text += LineText(at(k)) + "\n";
        return result;
    }
    result.ok = true;
    result.checked = L - start + 1;
    result.text += "OK: " + std::to_string(result.checked) + " lines\n";
    return result;
}

} // namespace tepora
