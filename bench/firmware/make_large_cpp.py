#!/usr/bin/env python3
"""Writes a larger C++ program for the open benchmark: N modules, each with its own namespace of
classes over libstdc++ containers, strings, algorithms and std::function, and a main that calls
every module. Usage: make_large_cpp.py <out dir> [modules, default 40]"""
import os
import sys

MODULE = r'''// Module {n}: records over libstdc++ containers.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace mod{n} {{

struct Sample
{{
    std::string tag;
    int value;
    double scale;
}};

class Channel
{{
public:
    explicit Channel(std::string name) : m_name(std::move(name)) {{}}
    virtual ~Channel() = default;
    virtual int Read(int i) const {{ return i * {n} + int(m_name.size()); }}
    void Push(const Sample& s)
    {{
        m_samples.push_back(s);
        m_byTag[s.tag].push_back(s.value);
        m_seen.insert(s.value);
    }}
    int Sum() const
    {{
        return std::accumulate(m_samples.begin(), m_samples.end(), 0,
                               [](int a, const Sample& s) {{ return a + s.value; }});
    }}
    std::vector<std::string> Tags() const
    {{
        std::vector<std::string> tags;
        for (const auto& [tag, values] : m_byTag)
            tags.push_back(tag + ":" + std::to_string(values.size()));
        std::sort(tags.begin(), tags.end());
        return tags;
    }}

protected:
    std::string m_name;
    std::deque<Sample> m_samples;
    std::map<std::string, std::vector<int>> m_byTag;
    std::set<int> m_seen;
}};

class Filtered : public Channel
{{
public:
    Filtered(std::string name, std::function<bool(int)> keep) : Channel(std::move(name)), m_keep(std::move(keep)) {{}}
    int Read(int i) const override {{ return m_keep(i) ? Channel::Read(i) : -{n}; }}

private:
    std::function<bool(int)> m_keep;
}};

template <typename T>
class Ring
{{
public:
    void Put(T v)
    {{
        m_items.push_back(std::move(v));
        if (m_items.size() > {size}) m_items.pop_front();
    }}
    T Total() const {{ return std::accumulate(m_items.begin(), m_items.end(), T()); }}

private:
    std::list<T> m_items;
}};

int Run(int seed)
{{
    std::vector<std::unique_ptr<Channel>> channels;
    channels.push_back(std::make_unique<Channel>("plain{n}"));
    channels.push_back(std::make_unique<Filtered>("odd{n}", [](int v) {{ return v % 2 != 0; }}));
    std::unordered_map<std::string, int> totals;
    Ring<int> ring;
    Ring<double> ringD;
    for (int i = 0; i < 8; i++) {{
        for (auto& c : channels) {{
            Sample s{{"t" + std::to_string(i % 3), c->Read(i + seed), 0.5 * i}};
            c->Push(s);
            totals[s.tag] += s.value;
            ring.Put(s.value);
            ringD.Put(s.scale);
        }}
    }}
    int result = ring.Total() + int(ringD.Total());
    for (auto& c : channels) {{
        result += c->Sum();
        for (const std::string& t : c->Tags())
            result += int(t.size());
    }}
    char buf[48];
    std::snprintf(buf, sizeof(buf), "%d:%zu", result, totals.size());
    return result + int(std::string(buf).size());
}}

}} // namespace mod{n}
'''


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    os.makedirs(out, exist_ok=True)
    names = []
    for n in range(count):
        name = os.path.join(out, f"large_mod{n}.cpp")
        with open(name, "w") as f:
            f.write(MODULE.format(n=n, size=4 + n % 5))
        names.append(name)
    with open(os.path.join(out, "large_main.cpp"), "w") as f:
        for n in range(count):
            f.write(f"namespace mod{n} {{ int Run(int seed); }}\n")
        f.write("volatile int g_sink;\nint main()\n{\n    int total = 0;\n")
        for n in range(count):
            f.write(f"    total += mod{n}::Run(total & 7);\n")
        f.write("    g_sink = total;\n    for (;;) {\n    }\n}\n")
    names.append(os.path.join(out, "large_main.cpp"))
    print(" ".join(names))


if __name__ == "__main__":
    main()
