#include "users.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace tallowmere::local {

namespace {

constexpr std::string_view fileName = "users";

std::string_view trimmed(std::string_view text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// One "select,insert on db.table" item.
std::optional<grant> parseGrant(std::string_view text) {
    text = trimmed(text);
    size_t on = text.find(" on ");
    if (on == std::string_view::npos) {
        return std::nullopt;
    }
    grant result;
    std::string_view privileges = text.substr(0, on);
    while (!privileges.empty()) {
        size_t comma = privileges.find(',');
        std::string_view privilege = trimmed(privileges.substr(0, comma));
        privileges = comma == std::string_view::npos ? std::string_view() : privileges.substr(comma + 1);
        if (privilege == "select") {
            result.select = true;
        } else if (privilege == "insert") {
            result.insert = true;
        } else {
            return std::nullopt;
        }
    }
    std::string_view target = trimmed(text.substr(on + 4));
    size_t dot = target.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == target.size()) {
        return std::nullopt;
    }
    result.database = std::string(target.substr(0, dot));
    result.table = std::string(target.substr(dot + 1));
    return result;
}

// Compares without stopping at the first difference, so timing tells nothing about the password.
bool constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

std::string fileText(const std::vector<user>& users) {
    std::string text =
        "# tallowmere-local users, one a line: name, password and grants, separated by tabs.\n"
        "# Grants: \"all\", or \"select,insert on db.table\" items joined by \"; \" (\"*\" for any name).\n";
    for (const user& who : users) {
        text += who.name + "\t" + who.password + "\t" + grantsText(who) + "\n";
    }
    return text;
}

bool writePrivately(const std::string& path, const std::string& text, std::string& problem) {
    std::string temporary = path + ".writing";
    int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) {
        problem = "creating " + temporary + " failed";
        return false;
    }
    ::fchmod(file, 0600);
    bool written = ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    written = ::fsync(file) == 0 && written;
    ::close(file);
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        problem = "writing " + path + " failed";
        return false;
    }
    return true;
}

}  // namespace

bool grant::covers(std::string_view inDatabase, std::string_view inTable) const {
    return (database == "*" || database == inDatabase) && (table == "*" || table == inTable);
}

bool user::maySelect(std::string_view database, std::string_view table) const {
    if (administrator) {
        return true;
    }
    for (const grant& given : grants) {
        if (given.select && given.covers(database, table)) {
            return true;
        }
    }
    return false;
}

bool user::mayInsert(std::string_view database, std::string_view table) const {
    if (administrator) {
        return true;
    }
    for (const grant& given : grants) {
        if (given.insert && given.covers(database, table)) {
            return true;
        }
    }
    return false;
}

bool user::readsOnly() const {
    if (administrator) {
        return false;
    }
    bool everything = false;
    for (const grant& given : grants) {
        if (given.insert) {
            return false;
        }
        everything = everything || (given.select && given.database == "*" && given.table == "*");
    }
    return everything;
}

user standardUser(const std::string& name, const std::string& password) {
    user made{name, password, false, {}};
    if (name == "default") {
        made.administrator = true;
    } else if (name == "tallowmere_app") {
        made.grants.push_back({true, true, "tallowmere", "views"});
    } else if (name.starts_with("logs_") && name.ends_with("_wo") && name.size() > 8) {
        made.grants.push_back({false, true, "logs", "*"});
    } else {
        made.grants.push_back({true, false, "*", "*"});
    }
    return made;
}

std::string grantsText(const user& who) {
    if (who.administrator) {
        return "all";
    }
    std::string text;
    for (const grant& given : who.grants) {
        if (!text.empty()) {
            text += "; ";
        }
        text += given.select && given.insert ? "select,insert" : given.select ? "select" : "insert";
        text += " on " + given.database + "." + given.table;
    }
    return text;
}

std::optional<user> parseUserLine(std::string_view line) {
    size_t firstTab = line.find('\t');
    size_t secondTab = firstTab == std::string_view::npos ? firstTab : line.find('\t', firstTab + 1);
    if (secondTab == std::string_view::npos || firstTab == 0) {
        return std::nullopt;
    }
    user parsed;
    parsed.name = std::string(line.substr(0, firstTab));
    parsed.password = std::string(line.substr(firstTab + 1, secondTab - firstTab - 1));
    std::string_view grants = trimmed(line.substr(secondTab + 1));
    if (grants == "all") {
        parsed.administrator = true;
        return parsed;
    }
    while (!grants.empty()) {
        size_t semicolon = grants.find(';');
        auto item = parseGrant(grants.substr(0, semicolon));
        if (!item) {
            return std::nullopt;
        }
        parsed.grants.push_back(*item);
        grants = semicolon == std::string_view::npos ? std::string_view() : grants.substr(semicolon + 1);
    }
    return parsed;
}

std::optional<userList> userList::loadOrCreate(const std::string& folder, std::string& problem) {
    std::string path = folder + "/" + std::string(fileName);
    userList list;
    std::ifstream file(path);
    if (!file) {
        for (const char* name : {"default", "tallowmere_app", "logs_tallowmere_wo"}) {
            list.users_.push_back(standardUser(name, randomPassword()));
        }
        if (!writePrivately(path, fileText(list.users_), problem)) {
            return std::nullopt;
        }
        return list;
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        if (trimmed(line).empty() || line.front() == '#') {
            continue;
        }
        auto parsed = parseUserLine(line);
        if (!parsed) {
            problem = path + ":" + std::to_string(number) + ": not a user line (name, password, grants)";
            return std::nullopt;
        }
        list.put(std::move(*parsed));
    }
    return list;
}

void userList::put(user given) {
    for (user& existing : users_) {
        if (existing.name == given.name) {
            existing = std::move(given);
            return;
        }
    }
    users_.push_back(std::move(given));
}

const user* userList::authenticate(std::string_view name, std::string_view password) const {
    const user* found = find(name);
    if (found == nullptr || !constantTimeEqual(found->password, password)) {
        return nullptr;
    }
    return found;
}

const user* userList::find(std::string_view name) const {
    for (const user& existing : users_) {
        if (existing.name == name) {
            return &existing;
        }
    }
    return nullptr;
}

std::optional<std::pair<std::string, std::string>> parsePasswordLine(std::string_view line) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    return std::pair{std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))};
}

std::optional<std::vector<std::pair<std::string, std::string>>> loadPasswords(const std::string& path,
                                                                             std::string& problem) {
    std::ifstream file(path);
    if (!file) {
        problem = "cannot read the passwords file " + path;
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> passwords;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (trimmed(line).empty() || line.front() == '#') {
            continue;
        }
        auto parsed = parsePasswordLine(line);
        if (!parsed) {
            problem = path + ":" + std::to_string(number) + ": not a NAME:PASSWORD line";
            return std::nullopt;
        }
        passwords.push_back(std::move(*parsed));
    }
    return passwords;
}

std::string randomPassword() {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;  // the kernel's random source
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string password;
    for (int i = 0; i < 24; ++i) {
        password += alphabet[pick(source)];
    }
    return password;
}

}  // namespace tallowmere::local
