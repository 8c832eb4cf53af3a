// Who may sign in to the server, with what password, and what each may do. The list lives in the data
// folder's users file, made on first start with random passwords; a passwords file named on the command line
// may add or replace users for one run (a file, so that no password shows in the process list).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallowmere::local {

// SELECT and/or INSERT on one table, one database ("db.*") or everything ("*.*").
struct grant {
    bool select = false;
    bool insert = false;
    std::string database;  // "*" for every database
    std::string table;     // "*" for every table

    bool covers(std::string_view database, std::string_view table) const;
};

struct user {
    std::string name;
    std::string password;
    bool administrator = false;  // may run anything
    std::vector<grant> grants;

    // Whether the user may read, or write, the table (every table with "*").
    bool maySelect(std::string_view database, std::string_view table) const;
    bool mayInsert(std::string_view database, std::string_view table) const;
    // Whether the user may read everything and write nothing: such a user runs in read-only mode.
    bool readsOnly() const;
};

// The grants a user of this name gets when nothing else says: `default` administers, the saved-views
// and log-writing users reach their tables, any other user may read everything.
user standardUser(const std::string& name, const std::string& password);

// The grants as the users file writes them: "all", or "select,insert on db.table; insert on logs.*".
std::string grantsText(const user& who);
std::optional<user> parseUserLine(std::string_view line);

class userList {
public:
    // Reads the users file of the folder, creating it (mode 0600) with random passwords when missing.
    static std::optional<userList> loadOrCreate(const std::string& folder, std::string& problem);

    // Adds the user, or replaces the one of the same name.
    void put(user given);
    // The user whose name and password match, or nothing.
    const user* authenticate(std::string_view name, std::string_view password) const;
    const user* find(std::string_view name) const;

private:
    std::vector<user> users_;
};

// A passwords file's "NAME:PASSWORD" line, split at its first colon; nothing for a line without a colon or
// without a name. One carriage return at the end (of a file written with CRLF) is not part of the password.
std::optional<std::pair<std::string, std::string>> parsePasswordLine(std::string_view line);
// The names and passwords of a passwords file, one "NAME:PASSWORD" a line; empty lines and lines starting with
// '#' are skipped. Nothing, and the problem, when the file cannot be read or a line is not of that form.
std::optional<std::vector<std::pair<std::string, std::string>>> loadPasswords(const std::string& path,
                                                                             std::string& problem);

// A password of 24 random letters and digits.
std::string randomPassword();

}  // namespace tallowmere::local
