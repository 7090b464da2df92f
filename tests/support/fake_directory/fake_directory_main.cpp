// fake-directory: the directory server stand-in as a program, for scenario tests across
// processes and for trying the client by hand. It serves the community's requests from a
// small directory of its own; commands come from --do options and from standard input, and
// every event is printed as one line on standard output (text, or JSON with --json).
#include "fake_community.h"
#include "fake_directory.h"
#include "json_text.h"
#include "program_input.h"

#include "kvo/server_protocol.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace {

using kvo::fake::CommunityDirectory;
using kvo::fake::FakeDirectory;
using kvo::test::jsonText;

// Printed as it stands by --help.
const char* const kHelp =
    "Usage: fake-directory [options]\n"
    "A directory server stand-in: answers the community's requests from a small directory of\n"
    "its own (users, top rooms, rooms, friends, the server list, the announcement, photos, short\n"
    "messages and mail), sends\n"
    "the pushes that what the clients do calls for (room members, ownership, forced out,\n"
    "invitations, friends' logins and logouts, connect-back and relay requests, room changes),\n"
    "answers scripted replies instead where told, sends pushes and keep-alives, and breaks the\n"
    "stream on command. Address info reports the address each client is seen from. Events are\n"
    "printed one per line.\n"
    "\n"
    "Options:\n"
    "  --listen HOST:PORT      address to listen on (default 127.0.0.1:4000; port 0 picks a free\n"
    "                          one). The host also becomes KAVUNO_BIND_ADDRESS of this process.\n"
    "  --keepalive-period MS   send a keep-alive (3, 1) to every client every MS milliseconds\n"
    "  --do COMMAND            run COMMAND, as typed on standard input, before serving; repeatable\n"
    "  --json                  print events as JSON objects, one per line\n"
    "  --help                  show this text\n"
    "\n"
    "The directory (each option repeatable):\n"
    "  --user ID:PASSWORD[:ALIAS[:super]]   a user who may log in (super: an administrator)\n"
    "  --top-room INDEX:NAME:ACCESS         a top room; ACCESS 0 none, Y members, X event, N open\n"
    "  --room TOP:INDEX:KIND:NAME:MAX[:CAPTAIN[:PASSWORD]]\n"
    "                          a room; KIND 0 secret (entered with PASSWORD), 1 system public,\n"
    "                          2 public, 4 member\n"
    "  --friend OWNER:FRIEND[:COMMENT]      FRIEND in OWNER's friend list\n"
    "  --public USER=ADDRESS   report ADDRESS as USER's public address (address translation)\n"
    "  --relay ADDRESS         the relay host named in relay answers (none: relays are refused)\n"
    "  --upgrade FILE          the version check asks for this upgrade file\n"
    "  --announcement TEXT     the announcement text\n"
    "  --mail TO:FROM:TITLE:BODY            a mail waiting on the server for TO\n"
    "  --stamp-date TEXT       the date on every message and mail (default: the time of sending,\n"
    "                          local time, YYYY-MM-DD HH:MM)\n"
    "  --no-demo               leave out the demonstration top rooms (1 Lobby, 2 Members,\n"
    "                          3 Staff only) and rooms (1 Tea room, 2 Secret garden: sesame)\n"
    "\n"
    "Commands, one per line on standard input (prefix @N to address client N, @USER the client\n"
    "logged in as USER, else the newest):\n"
    "  reply [delay=MS] [split|merged] CODE SUB STATUS [FIELDS]\n"
    "                          answer request (CODE, SUB) with the frame (CODE, STATUS)\n"
    "  silence CODE SUB        leave request (CODE, SUB) unanswered\n"
    "  push CODE SUB [FIELDS]  send a frame\n"
    "  split CODE SUB [FIELDS] send a frame in pieces, cut inside its head and its payload\n"
    "  merge COUNT CODE SUB [FIELDS]\n"
    "                          send COUNT copies of a frame in one write\n"
    "  flood COUNT CODE SUB [FIELDS]\n"
    "                          send COUNT copies of a frame, many to a write, as fast as the\n"
    "                          client reads them; prints how many went out whole\n"
    "  oversize LENGTH         send a head that declares LENGTH payload bytes (over 4096 breaks\n"
    "                          the client's stream)\n"
    "  keepalive               send a keep-alive (3, 1)\n"
    "  keepalive-period MS     as the option; 0 stops\n"
    "  close                   close the connection without a sub-5 frame\n"
    "  deaf on|off             stop or resume reading what the clients send\n"
    "  silent on|off           stop or resume replies and periodic keep-alives\n"
    "  user ID PASSWORD [ALIAS] add a user\n"
    "  public USER ADDRESS     report ADDRESS as USER's public address\n"
    "  seat USER ALIAS ADDRESS TOP ROOM\n"
    "                          USER, whose client speaks to no server (a peer of the test kit),\n"
    "                          enters room ROOM of top room TOP: listed in it at ADDRESS (his local\n"
    "                          and public address), his entry pushed to the members\n"
    "  unseat USER             the seated USER leaves his room; the members are told\n"
    "  mails USER | messages USER   how many mails wait for USER on the server, how many short\n"
    "                          messages were sent to USER (printed as mails/messages USER COUNT)\n"
    "  quit                    stop the server\n"
    "\n"
    "CODE, SUB and STATUS are decimal, 0x-hex, or one character ('D' is 0x44). FIELDS is the\n"
    "rest of the line, fields separated by '|': the payload is the fields, each followed by 0x02\n"
    "and the last by 0x03. Without FIELDS the payload is empty. A frame with sub 5 announces the\n"
    "server's end (code 0x0B: duplicate login).\n"
    "\n"
    "Output: listening HOST:PORT | connected N PEER | request N CODE SUB [FIELDS] |\n"
    "keepalive-answer N | client-closed N | bad-frame N | flooded FRAMES | error TEXT; with --json the same as\n"
    "objects: {\"event\":\"listening\",\"address\":...}, {\"event\":\"request\",\"client\":N,\n"
    "\"code\":CODE,\"sub\":SUB,\"fields\":[...]} and so on.\n"
    "Standard input at its end leaves the server running until SIGINT or SIGTERM.\n";

// Set only while options are parsed, before any event is printed. It picks text or JSON in every
// output function.
bool gJson = false;

// Every output line of the program passes through here.
void emit(const std::string& line) { kvo::test::printOutputLine(line); }

void emitError(const std::string& text)
{
    emit(gJson ? "{\"event\":\"error\",\"text\":" + jsonText(text) + "}" : "error " + text);
}

// Always two upper-case hex digits: 10 gives "0x0A".
std::string hexByte(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Fields are joined with '|'. Bytes outside printable ASCII, as well as '\' and '|', become \xHH,
// so a field holding '|' cannot pose as a separator. {"a|b", "c"} prints as a\x7Cb|c.
std::string printable(const std::vector<std::string>& fields)
{
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += '|';
        for (unsigned char c : fields[i]) {
            if (c >= 0x20 && c < 0x7F && c != '\\' && c != '|') {
                out += static_cast<char>(c);
            } else {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\x%02X", c);
                out += esc;
            }
        }
    }
    return out;
}

// A command line: whitespace-separated words, then the rest of the line as the fields.
class Words {
public:
    explicit Words(std::string line) : line_(std::move(line)) {}
    // Words end at a space or tab. Returns nullopt once only blanks remain.
    std::optional<std::string> next()
    {
        skipBlanks();
        if (pos_ >= line_.size())
            return std::nullopt;
        const std::size_t end = line_.find_first_of(" \t", pos_);
        std::string word = line_.substr(pos_, end == std::string::npos ? std::string::npos : end - pos_);
        pos_ = end == std::string::npos ? line_.size() : end;
        return word;
    }
    // Restores the position, so the caller consumes a word only after recognizing it.
    std::optional<std::string> peek()
    {
        const std::size_t saved = pos_;
        auto word = next();
        pos_ = saved;
        return word;
    }
    // Trailing '\r' and spaces are dropped, then the rest is split at '|' with empty fields kept:
    // "a||b" gives {"a", "", "b"}. Nothing left gives no fields, hence an empty payload.
    std::vector<std::string> fields()
    {
        skipBlanks();
        std::vector<std::string> out;
        if (pos_ >= line_.size())
            return out;
        std::string rest = line_.substr(pos_);
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' '))
            rest.pop_back();
        std::size_t from = 0;
        for (;;) {
            const std::size_t bar = rest.find('|', from);
            out.push_back(rest.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
        return out;
    }

private:
    void skipBlanks()
    {
        while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t'))
            ++pos_;
    }
    std::string line_;
    std::size_t pos_ = 0;
};

// A single non-digit character stands for its byte value, so "D" is 0x44; a single digit goes
// through strtoul like longer words. strtoul with base 0 reads decimal, 0x-hex, and octal for a
// leading 0, so "010" is 8. Trailing junk, overflow and values over max give nullopt.
std::optional<unsigned long> number(const std::optional<std::string>& word, unsigned long max)
{
    if (!word || word->empty())
        return std::nullopt;
    const unsigned long first = static_cast<unsigned char>((*word)[0]);
    if (word->size() == 1 && !std::isdigit(static_cast<int>(first)))
        return first <= max ? std::optional<unsigned long>(first) : std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(word->c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value > max)
        return std::nullopt;
    return value;
}

// Runs one command; false on "quit".
bool runCommand(FakeDirectory& fake, CommunityDirectory& community, const std::string& line)
{
    Words words(line);
    auto verb = words.next();
    // A blank line is not an error.
    if (!verb)
        return true;
    FakeDirectory::SessionId session = FakeDirectory::kNewest;
    // A user name is looked up first, then an all-digit number. "@0" equals kNewest, so it
    // addresses the newest client. Unknown ids are not checked here; they make the later send
    // fail.
    if ((*verb)[0] == '@') {
        const std::string target = verb->substr(1);
        std::optional<unsigned long> id;
        if (const auto user = community.sessionOf(target))
            id = *user;
        else if (!target.empty() && std::all_of(target.begin(), target.end(), [](char c) { return c >= '0' && c <= '9'; }))
            id = number(target, 0xFFFFFFFF);
        if (!id) {
            emitError("bad client " + *verb);
            return true;
        }
        session = static_cast<FakeDirectory::SessionId>(*id);
        verb = words.next();
        // "@N" with no command after it is quietly ignored.
        if (!verb)
            return true;
    }
    auto byte = [&] { return number(words.next(), 0xFF); };
    bool ok = true;
    if (*verb == "quit") {
        return false;
    } else if (*verb == "reply") {
        kvo::fake::Reply reply;
        // Options are consumed only when recognized. A malformed "delay=" ends the option scan and
        // is then read as CODE, so "reply delay=abc 1 2 3" fails.
        for (auto option = words.peek(); option; option = words.peek()) {
            if (option->rfind("delay=", 0) == 0) {
                const auto ms = number(option->substr(6), 0xFFFFFFFF);
                if (!ms)
                    break;
                reply.delayMs = static_cast<uint32_t>(*ms);
            } else if (*option == "split") {
                reply.mode = kvo::fake::WriteMode::Split;
            } else if (*option == "merged") {
                reply.mode = kvo::fake::WriteMode::Merged;
            } else {
                break;
            }
            words.next();
        }
        // Each declarator is initialized in order, so the words are read as CODE, SUB, STATUS.
        const auto code = byte(), sub = byte(), status = byte();
        ok = code && sub && status;
        if (ok) {
            // Replaces any handler set earlier for (CODE, SUB). The rest of the line becomes the
            // reply's fields.
            reply.frames.push_back(kvo::fake::makeFrame(uint8_t(*code), uint8_t(*status), words.fields()));
            fake.setHandler(uint8_t(*code), uint8_t(*sub),
                            [reply](FakeDirectory::SessionId, const ServerFrame&) { return std::optional(reply); });
        }
    } else if (*verb == "silence") {
        const auto code = byte(), sub = byte();
        ok = code && sub;
        if (ok)
            fake.clearHandler(uint8_t(*code), uint8_t(*sub));
    } else if (*verb == "push" || *verb == "split") {
        const auto code = byte(), sub = byte();
        ok = code && sub;
        if (ok) {
            const ServerFrame frame = kvo::fake::makeFrame(uint8_t(*code), uint8_t(*sub), words.fields());
            ok = *verb == "push" ? fake.send(frame, session) : fake.sendSplit(frame, {}, session);
        }
    } else if (*verb == "merge") {
        const auto count = number(words.next(), 1000);
        const auto code = byte(), sub = byte();
        // A count of 0 is accepted: sendMerged then writes nothing and reports success.
        ok = count && code && sub;
        if (ok) {
            const ServerFrame frame = kvo::fake::makeFrame(uint8_t(*code), uint8_t(*sub), words.fields());
            ok = fake.sendMerged(std::vector<ServerFrame>(*count, frame), session);
        }
    } else if (*verb == "flood") {
        const auto count = number(words.next(), 100000000);
        const auto code = byte(), sub = byte();
        ok = count && code && sub;
        if (ok) {
            const ServerFrame frame = kvo::fake::makeFrame(uint8_t(*code), uint8_t(*sub), words.fields());
            // The count is printed even when it falls short or is 0, so a script can see how far
            // the flood got.
            const std::size_t sent = fake.flood(frame, *count, session);
            emit(gJson ? "{\"event\":\"flooded\",\"frames\":" + std::to_string(sent) + "}"
                       : "flooded " + std::to_string(sent));
        }
    } else if (*verb == "oversize") {
        const auto length = number(words.next(), 0xFFFF);
        ok = length && fake.sendOversizeHead(0x40, 3, static_cast<uint16_t>(*length), session);
    } else if (*verb == "keepalive") {
        ok = fake.sendKeepAlive(session);
    } else if (*verb == "keepalive-period") {
        const auto ms = number(words.next(), 0xFFFFFFFF);
        ok = ms.has_value();
        if (ok)
            fake.setKeepAlivePeriod(static_cast<uint32_t>(*ms));
    } else if (*verb == "close") {
        ok = fake.close(session);
    } else if (*verb == "user") {
        const auto id = words.next(), password = words.next(), alias = words.next();
        ok = id && password;
        if (ok)
            community.addUser(*id, *password, alias.value_or(""));
    } else if (*verb == "public") {
        const auto user = words.next(), address = words.next();
        ok = user && address;
        if (ok)
            community.setPublicAddress(*user, *address);
    } else if (*verb == "seat") {
        const auto user = words.next(), alias = words.next(), address = words.next();
        // Bounds of 0x7FFFFFFF keep the casts to int non-negative.
        const auto top = number(words.next(), 0x7FFFFFFF), room = number(words.next(), 0x7FFFFFFF);
        ok = user && alias && address && top && room &&
             community.seat(*user, *alias, *address, static_cast<int>(*top), static_cast<int>(*room));
    } else if (*verb == "unseat") {
        const auto user = words.next();
        ok = user && community.unseat(*user);
    } else if (*verb == "mails" || *verb == "messages") {
        const auto user = words.next();
        ok = user.has_value();
        if (ok) {
            const std::size_t count =
                *verb == "mails" ? community.mailsFor(*user).size() : community.messagesFor(*user).size();
            emit(gJson ? "{\"event\":\"" + *verb + "\",\"user\":" + jsonText(*user) + ",\"count\":" +
                             std::to_string(count) + "}"
                       : *verb + " " + *user + " " + std::to_string(count));
        }
    } else if (*verb == "deaf") {
        const auto mode = words.next();
        ok = mode && (*mode == "on" || *mode == "off");
        if (ok)
            fake.setDeaf(*mode == "on");
    } else if (*verb == "silent") {
        const auto mode = words.next();
        ok = mode && (*mode == "on" || *mode == "off");
        if (ok)
            fake.setSilent(*mode == "on");
    } else {
        emitError("unknown command " + *verb);
        // Unknown verbs get their own error and skip the generic "failed" line.
        return true;
    }
    if (!ok)
        emitError("failed: " + line);
    return true;
}

// "a:b:c" split at ':' into at most `parts` pieces (the last keeps any further ':').
std::vector<std::string> splitOption(const std::string& text, std::size_t parts)
{
    // Stops splitting one piece short of parts, so the last piece keeps its colons: "a:b:c:d" with
    // parts 3 gives {"a", "b", "c:d"}. Text without a colon gives {text}.
    std::vector<std::string> out;
    std::size_t from = 0;
    while (out.size() + 1 < parts) {
        const std::size_t colon = text.find(':', from);
        if (colon == std::string::npos)
            break;
        out.push_back(text.substr(from, colon - from));
        from = colon + 1;
    }
    out.push_back(text.substr(from));
    return out;
}

// One option of the directory; false when it is not one or its value does not read.
bool directoryOption(CommunityDirectory& community, const std::string& option, const std::string& value)
{
    if (option == "--user") {
        // "bob:pw" gives a user with no alias. Only a fourth piece exactly equal to "super" makes
        // an administrator.
        const auto p = splitOption(value, 4);
        if (p.size() < 2 || p[0].empty())
            return false;
        community.addUser(p[0], p[1], p.size() > 2 ? p[2] : "", p.size() > 3 && p[3] == "super");
    } else if (option == "--top-room") {
        const auto p = splitOption(value, 3);
        // Exactly three pieces are required, so ACCESS keeps any further colons.
        if (p.size() != 3 || !number(p[0], 0x7FFFFFFF))
            return false;
        community.addTopRoom(static_cast<int>(*number(p[0], 0x7FFFFFFF)), p[1], p[2]);
    } else if (option == "--room") {
        // Up to seven pieces: CAPTAIN and PASSWORD may be left out, and PASSWORD keeps any further
        // colons.
        const auto p = splitOption(value, 7);
        if (p.size() < 5 || !number(p[0], 0x7FFFFFFF) || !number(p[1], 0x7FFFFFFF) || !number(p[4], 0x7FFFFFFF))
            return false;
        CommunityDirectory::Room room;
        room.topRoom = static_cast<int>(*number(p[0], 0x7FFFFFFF));
        room.index = static_cast<int>(*number(p[1], 0x7FFFFFFF));
        room.kind = p[2];
        room.name = p[3];
        room.maxUsers = static_cast<int>(*number(p[4], 0x7FFFFFFF));
        room.captain = p.size() > 5 ? p[5] : "";
        room.password = p.size() > 6 ? p[6] : "";
        community.addRoom(room);
    } else if (option == "--friend") {
        const auto p = splitOption(value, 3);
        if (p.size() < 2)
            return false;
        community.addFriend(p[0], p[1], p.size() > 2 ? p[2] : "");
    } else if (option == "--public") {
        // Split at the first '=', so the address may contain '='.
        const std::size_t equals = value.find('=');
        if (equals == std::string::npos)
            return false;
        community.setPublicAddress(value.substr(0, equals), value.substr(equals + 1));
    } else if (option == "--relay") {
        community.setRelay(value);
    } else if (option == "--announcement") {
        community.setAnnouncement(value);
    } else if (option == "--stamp-date") {
        community.setStampDate(value);
    } else if (option == "--mail") {
        // The body keeps any further colons: "ann:bob:Hi:see you at 10:30" has the body "see you
        // at 10:30".
        const auto p = splitOption(value, 4);
        if (p.size() != 4 || p[0].empty())
            return false;
        community.addMail(p[0], p[1], p[2], p[3]);
    } else {
        return false;
    }
    return true;
}

// Runs on the fake's threads. event.frame is used only inside this call, where it is valid.
void printEvent(const FakeDirectory::Event& event)
{
    const std::string n = std::to_string(event.session);
    const std::string client = ",\"client\":" + n;
    switch (event.kind) {
    case FakeDirectory::Event::Kind::Connected:
        emit(gJson ? "{\"event\":\"connected\"" + client + ",\"peer\":" + jsonText(event.peer) + "}"
                   : "connected " + n + " " + event.peer);
        break;
    case FakeDirectory::Event::Kind::Request: {
        const auto fields = kvo::fake::frameFields(*event.frame);
        if (gJson) {
            std::string list;
            for (const std::string& f : fields)
                list += (list.empty() ? "" : ",") + jsonText(f);
            emit("{\"event\":\"request\"" + client + ",\"code\":" + std::to_string(event.frame->code) +
                 ",\"sub\":" + std::to_string(event.frame->sub) + ",\"fields\":[" + list + "]}");
        } else {
            // In text, the code is printed as hex and the sub as decimal; in JSON, both are
            // decimal.
            emit("request " + n + " " + hexByte(event.frame->code) + " " + std::to_string(event.frame->sub) +
                 (fields.empty() ? "" : " " + printable(fields)));
        }
        break;
    }
    case FakeDirectory::Event::Kind::KeepAliveAnswer:
        emit(gJson ? "{\"event\":\"keepalive-answer\"" + client + "}" : "keepalive-answer " + n);
        break;
    case FakeDirectory::Event::Kind::ClientClosed:
        emit(gJson ? "{\"event\":\"client-closed\"" + client + "}" : "client-closed " + n);
        break;
    case FakeDirectory::Event::Kind::BadFrame:
        emit(gJson ? "{\"event\":\"bad-frame\"" + client + "}" : "bad-frame " + n);
        break;
    }
}

void emitSimple(const std::string& event, const std::string& detail = {})
{
    // Any detail goes under the "address" key, the only detail this program passes.
    if (gJson)
        emit("{\"event\":" + jsonText(event) + (detail.empty() ? "" : ",\"address\":" + jsonText(detail)) + "}");
    else
        emit(detail.empty() ? event : event + " " + detail);
}

} // namespace

int main(int argc, char** argv)
{
    std::string listen = "127.0.0.1:4000";
    std::optional<uint32_t> keepAlivePeriod;
    std::vector<std::string> commands;
    std::vector<std::pair<std::string, std::string>> directory;
    std::vector<std::string> upgradeFiles;
    bool demo = true;
    // value() advances i past the consumed argument. An option missing its value falls through to
    // the error branch, because the generic branch excludes every option that takes a value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        std::optional<std::string> v;
        if (arg == "--listen" && (v = value())) {
            listen = *v;
        } else if (arg == "--keepalive-period" && (v = value())) {
            const auto ms = number(v, 0xFFFFFFFF);
            if (!ms) {
                std::fprintf(stderr, "fake-directory: bad period %s\n", v->c_str());
                return 2;
            }
            keepAlivePeriod = static_cast<uint32_t>(*ms);
        } else if (arg == "--do" && (v = value())) {
            commands.push_back(*v);
        } else if (arg == "--json") {
            gJson = true;
        } else if (arg == "--no-demo") {
            demo = false;
        } else if (arg == "--upgrade" && (v = value())) {
            upgradeFiles.push_back(*v);
        } else if (arg.rfind("--", 0) == 0 && i + 1 < argc && arg != "--listen" && arg != "--do" &&
                   arg != "--keepalive-period" && arg != "--upgrade") {
            // Any other "--X VALUE" pair is stored and checked later by directoryOption, so a
            // misspelled option is rejected only after parsing.
            directory.emplace_back(arg, argv[++i]);
        } else {
            std::fprintf(stderr, "fake-directory: unknown or incomplete option %s (see --help)\n", arg.c_str());
            return 2;
        }
    }

    // Every socket of this process binds to the listen host, like a client on its own address.
    const std::string host = listen.substr(0, listen.rfind(':'));
    // Set before start creates the listener, so the listener sees the variable.
    setenv("KAVUNO_BIND_ADDRESS", host.c_str(), 1);

    // Signals are taken by one thread, so that SIGINT and SIGTERM stop the server cleanly
    // whatever the other threads are doing.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any thread is created. New threads inherit the mask, so SIGINT and SIGTERM
    // stay pending for sigwait and never interrupt another thread.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    FakeDirectory fake;
    // Set before start, so no event goes unprinted.
    fake.setObserver(printEvent);
    CommunityDirectory community(fake);
    if (demo)
        community.seedDemo();
    community.setUpgradeFiles(upgradeFiles);
    // Applied in command-line order after the demonstration data, so they add to it.
    for (const auto& [option, text] : directory)
        if (!directoryOption(community, option, text)) {
            std::fprintf(stderr, "fake-directory: unknown or bad option %s %s (see --help)\n", option.c_str(),
                         text.c_str());
            return 2;
        }
    // Run before start, with no clients yet: handler commands take effect, sends fail with an
    // error line. The result is ignored, so a quit given with --do does not stop the server.
    for (const std::string& command : commands)
        runCommand(fake, community, command);
    if (!fake.start(listen)) {
        std::fprintf(stderr, "fake-directory: cannot listen on %s\n", listen.c_str());
        return 1;
    }
    if (keepAlivePeriod)
        fake.setKeepAlivePeriod(*keepAlivePeriod);
    emitSimple("listening", fake.address());

    // _Exit ends the process at once, without static destructors, even while main is blocked in
    // getline or pause.
    std::thread signals([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        fake.stop();
        emitSimple("stopped");
        std::_Exit(0);
    });
    signals.detach();

    // Started in the background from a terminal (`fake-directory ... &`), a read of the
    // terminal would stop the whole process: it then serves without reading commands.
    // One sent to the background later reads nothing more either: its read fails instead.
    std::signal(SIGTTIN, SIG_IGN);
    // The process runs in the background when standard input is a terminal whose foreground group
    // is not this process's group.
    if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) != getpgrp()) {
        if (gJson)
            emit("{\"event\":\"background\"}");
        else
            emit("running in the background: commands are not read (stop it with kill, or fg and Ctrl-C)");
        // SIGINT and SIGTERM are blocked here, so only the signal thread ends the process.
        for (;;)
            pause();
    }
    std::string line;
    // On quit, stop runs before the "stopped" line. Returning lets the destructor call stop again,
    // which does nothing once stopped.
    while (std::getline(std::cin, line))
        if (!runCommand(fake, community, line)) {
            fake.stop();
            emitSimple("stopped");
            return 0;
        }
    // Standard input ended (a background run): serve until a signal arrives.
    for (;;)
        pause();
}
