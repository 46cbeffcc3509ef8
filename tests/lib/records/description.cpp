/*
 * Parses a JSON description of enums and records into lookup tables, then uses those tables to
 * check JSON values against a type and to build sample values. Type texts become trees of Type
 * nodes, and both the check and the sample walk such a tree recursively, looking up named types as
 * they reach them. The constructor fills the tables, and the other methods only read them.
 * Checking can also collect the names of record members and union variants it met, in the same
 * spelling that coverage_names lists, so the two sets can be compared.
 */
#include "description.h"

#include <stdexcept>

#include "lib/command_table.h"

namespace vorlo::records {

namespace {

// Strips spaces only, so tabs and line ends stay. A text of nothing but spaces becomes empty.
std::string trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// Each entry of the list is an array: key, type text and, optionally, an object of flags. A
// missing key or type throws from at(), while a missing flag counts as false. The where text only
// serves the error message.
std::vector<Member> read_members(const Description& d, const Json& list, const std::string& where) {
    std::vector<Member> out;
    for (const auto& m : list) {
        Member x;
        x.key = m.at(0).get<std::string>();
        x.type = d.parse_type(m.at(1).get<std::string>());
        if (m.size() > 2) {
            const Json& f = m.at(2);
            x.optional = f.value("optional", false);
            x.input = f.value("input", false);
            x.omitted = f.value("omitted", false);
            // A default of null is still stored, so having no default and having a null one remain
            // distinct.
            if (f.contains("default")) x.def = f.at("default");
        }
        if (x.key.empty()) throw std::runtime_error(where + ": a member without a key");
        out.push_back(std::move(x));
    }
    return out;
}

std::string describe(const Json& v) {
    std::string s = v.dump();
    // Keeps failure messages short: a dump of 61 characters is cut to 57 plus three dots, 60 in
    // all.
    return s.size() > 60 ? s.substr(0, 57) + "..." : s;
}

}  // namespace

Description::Description(std::string_view text) {
    const Json doc = Json::parse(text);
    for (const auto& [name, values] : doc.at("enums").items())
        enums_[name] = values.get<std::vector<std::string>>();
    // Names first, so that members can name records described later.
    for (const auto& [name, body] : doc.at("records").items()) records_[name].name = name;
    for (const auto& [name, body] : doc.at("records").items()) {
        Record& r = records_[name];
        // An array body is a plain record. Otherwise the body is an object with a tag and its
        // variants.
        if (body.is_array()) {
            r.members = read_members(*this, body, name);
            continue;
        }
        r.tag = body.at("tag").get<std::string>();
        for (const auto& [text, v] : body.at("variants").items()) {
            Variant var{.text = text, .members = {}};
            if (v.is_string()) {
                // A variant given as a string borrows the members of the record it names. They are
                // read again from the document, not from records_, because that record's own
                // members may not have been filled in yet. The target has to be a plain record,
                // and an unknown name throws.
                const Json& target = doc.at("records").at(v.get<std::string>());
                var.members = read_members(*this, target, name + "." + text);
            } else {
                var.members = read_members(*this, v, name + "." + text);
            }
            r.variants.push_back(std::move(var));
        }
    }
}

const Record* Description::record(std::string_view name) const {
    auto it = records_.find(name);
    return it == records_.end() ? nullptr : &it->second;
}

// Returns null for an unknown name. The check relies on this to tell enums from records.
const std::vector<std::string>* Description::enumeration(std::string_view name) const {
    auto it = enums_.find(name);
    return it == enums_.end() ? nullptr : &it->second;
}

std::vector<std::string> Description::record_names() const {
    std::vector<std::string> out;
    for (const auto& [n, r] : records_) out.push_back(n);
    return out;
}

// Turns a type text into a tree, calling itself for the element types. Names are not looked up
// here, so an undescribed one only shows up in a check or a sample.
Type Description::parse_type(std::string_view text) const {
    Type t;
    t.text = std::string(text);
    std::string s = trim(text);
    constexpr std::string_view kOrNull = " or null";
    // The suffix is taken off before the prefixes are looked at, so it binds to the outermost
    // type: "array of string or null" is a nullable array of strings, not an array of nullable
    // strings.
    if (s.size() > kOrNull.size() && s.substr(s.size() - kOrNull.size()) == kOrNull) {
        t.nullable = true;
        s = trim(s.substr(0, s.size() - kOrNull.size()));
    }
    using K = Type::Kind;
    if (starts_with(s, "array of ")) {
        t.kind = K::Array;
        t.items.push_back(parse_type(s.substr(9)));
    } else if (starts_with(s, "map of ")) {
        t.kind = K::Map;
        t.items.push_back(parse_type(s.substr(7)));
    } else if (starts_with(s, "[")) {
        t.kind = K::Tuple;
        std::string body = s.substr(1, s.size() - 2);
        size_t at = 0;
        // Splits at every comma, so an item cannot contain one itself. For "[u8, string]" the body
        // is "u8, string": the first comma is at 2, the next search starts at 3 and finds none,
        // and the last item runs to the end. That sets at beyond the size and ends the loop.
        while (at <= body.size()) {
            size_t comma = body.find(',', at);
            if (comma == std::string::npos) comma = body.size();
            t.items.push_back(parse_type(body.substr(at, comma - at)));
            at = comma + 1;
        }
    } else if (s == "string") {
        t.kind = K::String;
    } else if (s == "boolean") {
        t.kind = K::Boolean;
    } else if (s == "number") {
        t.kind = K::Number;
    } else if (s == "any") {
        t.kind = K::Any;
    } else if (s.size() >= 2 && (s[0] == 'u' || s[0] == 'i') && std::isdigit(s[1])) {
        // For example, "u16" gives an unsigned type of 16 bits and "i8" a signed one of 8.
        t.kind = K::Integer;
        t.is_signed = s[0] == 'i';
        t.bits = std::stoi(s.substr(1));
    } else {
        t.kind = K::Named;
        t.name = s;
    }
    return t;
}

// Gathers all failures instead of stopping at the first; an empty result means that the value
// fits. Paths start at "$", as in "$.list[2].id". Pass null for seen when coverage is not wanted.
std::vector<std::string> Description::check_written(const Type& type, const Json& value,
                                                    std::set<std::string>* seen) const {
    std::vector<std::string> out;
    check(type, value, "$", out, seen);
    return out;
}

void Description::check(const Type& t, const Json& v, const std::string& path,
                        std::vector<std::string>& out, std::set<std::string>* seen) const {
    using K = Type::Kind;
    auto fail = [&](std::string what) {
        out.push_back(path + ": " + what + ", got " + describe(v));
    };
    // Null is settled here for every kind, so the cases below never meet it.
    if (v.is_null()) {
        if (!t.nullable && t.kind != K::Any) fail("null where " + t.text + " is written");
        return;
    }
    switch (t.kind) {
        case K::String:
            if (!v.is_string()) fail("not a string");
            return;
        case K::Boolean:
            if (!v.is_boolean()) fail("not a boolean");
            return;
        case K::Number:
            if (!v.is_number()) fail("not a number");
            return;
        case K::Any:
            return;
        case K::Integer: {
            if (!v.is_number_integer()) return fail("not an integer");
            // The test is on how the Json stores the number: parsed text without a minus sign is
            // held as unsigned, but a Json built from a signed C++ integer is not, even when
            // positive.
            if (!t.is_signed && !v.is_number_unsigned()) return fail("not an unsigned integer");
            // A shift by 64 would be undefined, so 64-bit types skip the range test. For i8, hi is
            // 127 and lo is -128; for u8 they are 255 and 0.
            if (t.bits < 64) {
                const long double x = v.is_number_unsigned() ? (long double)v.get<uint64_t>()
                                                             : (long double)v.get<int64_t>();
                const long double hi = t.is_signed ? (long double)((1ULL << (t.bits - 1)) - 1)
                                                   : (long double)((1ULL << t.bits) - 1);
                const long double lo = t.is_signed ? -hi - 1 : 0;
                if (x < lo || x > hi) fail("out of range for " + t.text);
            }
            return;
        }
        case K::Array:
            if (!v.is_array()) return fail("not an array");
            for (size_t i = 0; i < v.size(); ++i)
                check(t.items[0], v[i], path + "[" + std::to_string(i) + "]", out, seen);
            return;
        case K::Tuple:
            if (!v.is_array() || v.size() != t.items.size())
                return fail("not an array of " + std::to_string(t.items.size()));
            for (size_t i = 0; i < v.size(); ++i)
                check(t.items[i], v[i], path + "[" + std::to_string(i) + "]", out, seen);
            return;
        case K::Map:
            if (!v.is_object()) return fail("not an object");
            for (auto it = v.begin(); it != v.end(); ++it)
                check(t.items[0], it.value(), path + "." + it.key(), out, seen);
            return;
        case K::Named:
            break;
    }
    // Enums are tried first, so a name present in both tables is treated as an enum.
    if (const auto* e = enumeration(t.name)) {
        if (!v.is_string()) return fail("not a text of " + t.name);
        const auto s = v.get<std::string>();
        bool known = false;
        for (const auto& x : *e) known = known || x == s;
        if (!known) fail("not a text of " + t.name);
        return;
    }
    const Record* r = record(t.name);
    if (!r) return fail(t.name + " is not described");
    if (!v.is_object()) return fail("not an object (" + t.name + ")");
    if (!r->is_union()) return check_members(*r, r->members, v, 0, path, out, seen);
    // The emptiness test must come first, since begin() of an empty object has no key. The rule
    // also depends on Json iterating in written order.
    if (v.empty() || v.begin().key() != r->tag)
        return fail("the tag \"" + r->tag + "\" is not first");
    const Json& tag = v.begin().value();
    for (const auto& var : r->variants) {
        if (tag.is_string() && tag.get<std::string>() == var.text) {
            if (seen) seen->insert(r->name + "#" + var.text);
            // Starts at position 1 to step over the tag, which is not among the variant's members
            // and would be reported as unknown.
            return check_members(*r, var.members, v, 1, path, out, seen);
        }
    }
    fail("no variant of " + r->name + " has this tag");
}

void Description::check_members(const Record& r, const std::vector<Member>& ms, const Json& v,
                                size_t from, const std::string& path, std::vector<std::string>& out,
                                std::set<std::string>* seen) const {
    size_t next = 0;  // members before this one have been passed
    size_t i = 0;
    std::set<std::string> present;
    for (auto it = v.begin(); it != v.end(); ++it, ++i) {
        if (i < from) continue;
        const std::string& key = it.key();
        const std::string at = path + "." + key;
        size_t idx = ms.size();
        for (size_t k = 0; k < ms.size(); ++k)
            if (ms[k].key == key) idx = k;
        if (idx == ms.size()) {
            out.push_back(at + ": " + r.name + " has no member \"" + key + "\"");
            continue;
        }
        // Compares with the member written just before. With a, b, c described and b, a, c
        // written, only a is reported: next falls back to 1 and c passes.
        if (idx < next) out.push_back(at + ": written out of the order of " + r.name);
        next = idx + 1;
        present.insert(key);
        const Member& m = ms[idx];
        if (m.input) out.push_back(at + ": an input member is never written");
        check(m.type, it.value(), at, out, seen);
        // A null member counts as present but not as covered, so coverage needs a real value at
        // least once.
        if (seen && !it.value().is_null()) seen->insert(r.name + "." + key);
    }
    for (const auto& m : ms)
        if (!present.count(m.key) && !m.may_be_missing())
            out.push_back(path + ": " + r.name + "." + m.key + " is not written");
}

// The pick selects union variants and shifts the counter, so different picks give different
// values. A plain string gives "t2" for pick 0 and "t9" for pick 1.
Json Description::sample(const Type& type, unsigned pick) const {
    unsigned n = 1 + pick * 7;
    return sample_inner(type, pick, n, nullptr);
}

// The counter n is shared by the whole walk and grows at every node, which keeps neighbouring
// values apart. The avoid pointer is a member's default, or null, and is not handed down to array,
// tuple or map elements.
Json Description::sample_inner(const Type& t, unsigned pick, unsigned& n, const Json* avoid) const {
    using K = Type::Kind;
    ++n;
    switch (t.kind) {
        case K::String: {
            Json s = "t" + std::to_string(n);
            return s;
        }
        case K::Boolean:
            // Unlike the default, so that a member the reader skips shows.
            if (avoid && avoid->is_boolean()) return !avoid->get<bool>();
            return (pick % 2) == 0;
        case K::Number:
            return static_cast<double>(n) + 0.5;
        case K::Integer: {
            const uint64_t cap = t.bits >= 32 ? 1000000 : (t.bits == 16 ? 60000 : 250);
            uint64_t x = (n % cap) + 1;
            if (avoid && avoid->is_number_integer() && avoid->get<int64_t>() == (int64_t)x) ++x;
            return x;
        }
        case K::Any: {
            Json o = Json::object();
            o["v"] = n;
            return o;
        }
        case K::Array: {
            Json a = Json::array();
            a.push_back(sample_inner(t.items[0], pick, n, nullptr));
            return a;
        }
        case K::Tuple: {
            Json a = Json::array();
            for (const auto& i : t.items) a.push_back(sample_inner(i, pick, n, nullptr));
            return a;
        }
        case K::Map: {
            Json o = Json::object();
            // The right side runs first, so the key uses the counter after the element was built:
            // a map of strings sampled with pick 0 gives "m3" holding "t3".
            o["m" + std::to_string(n)] = sample_inner(t.items[0], pick, n, nullptr);
            return o;
        }
        case K::Named:
            break;
    }
    if (const auto* e = enumeration(t.name)) {
        size_t i = (pick + n) % e->size();
        // With a single text there is nothing else to choose, so the default is then kept.
        if (avoid && avoid->is_string() && e->size() > 1 && (*e)[i] == avoid->get<std::string>())
            i = (i + 1) % e->size();
        return (*e)[i];
    }
    const Record* r = record(t.name);
    if (!r) throw std::runtime_error(t.name + " is not described");
    Json o = Json::object();
    const std::vector<Member>* ms = &r->members;
    if (r->is_union()) {
        const Variant& var = r->variants[pick % r->variants.size()];
        // The tag is set before the members so that it comes first, as the check demands.
        o[r->tag] = var.text;
        ms = &var.members;
    }
    // Fills every member, optional and input ones included.
    for (const auto& m : *ms) o[m.key] = sample_inner(m.type, pick, n, m.def ? &*m.def : nullptr);
    return o;
}

// Lists what a full set of checks should put into seen. Input members are left out because writing
// one is a failure. Variants that share a key repeat its name, and an unknown record gives an
// empty list.
std::vector<std::string> Description::coverage_names(std::string_view name) const {
    std::vector<std::string> out;
    const Record* r = record(name);
    if (!r) return out;
    auto add = [&](const std::vector<Member>& ms) {
        for (const auto& m : ms)
            if (!m.input) out.push_back(r->name + "." + m.key);
    };
    if (r->is_union()) {
        for (const auto& v : r->variants) {
            out.push_back(r->name + "#" + v.text);
            add(v.members);
        }
    } else {
        add(r->members);
    }
    return out;
}

const Description& description() {
    // Built on the first call and shared afterwards. If parsing throws, the next call tries again.
    static const Description d(command_records_text());
    return d;
}

}  // namespace vorlo::records
