// Inventory service on libstdc++: containers, strings, algorithms, classes with virtuals.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace inv {

class Item
{
public:
    Item(std::string name, int count) : m_name(std::move(name)), m_count(count) {}
    // Virtual because Store destroys Heavy objects through unique_ptr<Item>.
    virtual ~Item() = default;
    virtual int Weight() const { return m_count; }
    const std::string& Name() const { return m_name; }
    int Count() const { return m_count; }

private:
    std::string m_name;
    int m_count;
};

class Heavy : public Item
{
public:
    Heavy(std::string name, int count, int factor) : Item(std::move(name), count), m_factor(factor) {}
    int Weight() const override { return Count() * m_factor; }

private:
    int m_factor;
};

class Store
{
public:
    void Add(std::unique_ptr<Item> item)
    {
        // Runs before the push: size() is still the slot the item will take, and the move leaves
        // item null. A repeated name points the index at the newer item, while the older one still
        // counts in TotalWeight and SortedNames.
        m_index[item->Name()] = m_items.size();
        m_items.push_back(std::move(item));
    }
    int TotalWeight() const
    {
        return std::accumulate(m_items.begin(), m_items.end(), 0,
                               [](int sum, const std::unique_ptr<Item>& i) { return sum + i->Weight(); });
    }
    std::vector<std::string> SortedNames() const
    {
        std::vector<std::string> names;
        for (const auto& item : m_items)
            names.push_back(item->Name());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Returns null for an unknown name. The store keeps ownership, and later Adds leave the
    // pointer valid since only the unique_ptrs move.
    const Item* Find(const std::string& name) const
    {
        auto it = m_index.find(name);
        return it == m_index.end() ? nullptr : m_items[it->second].get();
    }

private:
    std::vector<std::unique_ptr<Item>> m_items;
    // Name to position in m_items, valid because items are only appended.
    std::map<std::string, size_t> m_index;
};

} // namespace inv

// Volatile, so the write of the result can't be optimized away.
volatile int g_sink;

int main()
{
    inv::Store store;
    const char* names[] = {"bolt", "nut", "washer", "gear", "shaft", "spring"};
    int n = 0;
    for (const char* name : names) {
        // Odd positions become Heavy: nut at n = 1 weighs 2 * 3 = 6, bolt at n = 0 weighs 1.
        if (n % 2)
            store.Add(std::make_unique<inv::Heavy>(name, n + 1, 3));
        else
            store.Add(std::make_unique<inv::Item>(name, n + 1));
        n++;
    }
    std::string report;
    for (const std::string& name : store.SortedNames()) {
        const inv::Item* item = store.Find(name);
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%s:%d;", name.c_str(), item ? item->Weight() : -1);
        report += buf;
    }
    // Weights 1 + 6 + 3 + 12 + 5 + 18 = 45 plus 48 report characters give 93.
    g_sink = store.TotalWeight() + int(report.size());
    for (;;) {
    }
}
