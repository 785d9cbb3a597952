// Report service on libstdc++'s streams and locales: formatted reports through iostreams and
// string streams, numbers through the locale's facets, records in the standard containers.
#include <algorithm>
#include <ctime>
#include <fstream>
#include <deque>
#include <iomanip>
#include <iostream>
#include <list>
#include <locale>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace report {

// Collects sensor readings and renders them as text through streams and the classic locale. Add
// feeds the same reading into five containers, and the other methods read those or work on text
// passed in. Text builds the narrow report, which main prints in upper case after filling the log
// with twenty readings.
struct Reading
{
    std::string sensor;
    int value;
    double scale;
};

class Log
{
public:
    void Add(const Reading& r)
    {
        m_readings.push_back(r);
        m_bySensor[r.sensor].push_back(r.value);
        m_names.insert(r.sensor);
        m_recent.push_front(r.value);
        // Newest values sit at the front, so dropping the back keeps the latest eight: after
        // main's twenty adds, 57 down to 36.
        if (m_recent.size() > 8) m_recent.pop_back();
        m_counts[r.value % 7]++;
    }
    std::string Text() const
    {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        for (const auto& [name, values] : m_bySensor) {
            // setw applies to the next insertion only, so the name is padded to 12 and the space
            // after it is not.
            out << std::setw(12) << std::left << name << ' ';
            for (int v : values)
                out << std::hex << std::showbase << v << ' ' << std::dec;
            out << '\n';
        }
        // These come in insertion order, unlike the name-ordered lists above: 0.00;4.50;15.00; for
        // main's first three.
        for (const Reading& r : m_readings)
            out << std::fixed << std::setprecision(2) << r.value * r.scale << ';';
        return out.str();
    }
    int Parse(const std::string& text)
    {
        std::istringstream in(text);
        std::string word;
        int sum = 0;
        while (in >> word) {
            // A stream per word confines a failed extraction to that word: x is skipped and "1 2 3
            // x 4" still gives 10.
            std::istringstream number(word);
            int v = 0;
            if (number >> v) sum += v;
        }
        return sum;
    }
    std::string Upper(const std::string& text) const
    {
        const std::locale& loc = std::locale::classic();
        std::string out(text);
        // The facet converts the range in place, hence the copy.
        std::use_facet<std::ctype<char>>(loc).toupper(&out[0], &out[0] + out.size());
        return out;
    }
    std::wstring Wide(long double money) const
    {
        std::wostringstream out;
        out.imbue(std::locale::classic());
        std::tm when = {};
        // tm_year counts from 1900, so 126 prints as 2026.
        when.tm_year = 126;
        out << std::put_money(money) << L' ' << std::put_time(&when, L"%Y-%m-%d") << L' ' << std::boolalpha << true;
        return out.str();
    }
    bool Save(const std::string& path) const
    {
        std::ofstream file(path);
        file << Text();
        std::ifstream back(path);
        std::string first;
        std::getline(back, first);
        return !first.empty();
    }
    // The sensors whose names match pattern.
    std::vector<std::string> Matching(const std::string& pattern) const
    {
        // regex_match needs the whole name to match, and a malformed pattern throws
        // std::regex_error here.
        const std::regex re(pattern);
        std::vector<std::string> out;
        std::copy_if(m_names.begin(), m_names.end(), std::back_inserter(out),
                     [&](const std::string& name) { return std::regex_match(name, re); });
        return out;
    }
    // In main this is 5 names, 7 remainders and 8 recent values, 20 in all.
    size_t Distinct() const { return m_names.size() + m_counts.size() + m_recent.size(); }

private:
    std::vector<Reading> m_readings;
    std::map<std::string, std::list<int>> m_bySensor;
    std::set<std::string> m_names;
    std::deque<int> m_recent;
    std::unordered_map<int, int> m_counts;
};

} // namespace report

int main()
{
    report::Log log;
    for (int i = 0; i < 20; ++i)
        log.Add({std::string("s") + std::to_string(i % 5), i * 3, 0.5 + i});
    std::string text = log.Text();
    std::cout << log.Upper(text) << std::endl;
    std::cerr << log.Parse("1 2 3 x 4") << ' ' << log.Distinct() << ' ' << log.Matching("s[0-2]").size() << '\n';
    std::wcout << log.Wide(12345) << (log.Save("report.txt") ? L" saved" : L" not saved") << L" done " << text.size() << std::endl;
    return 0;
}
