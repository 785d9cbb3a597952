// The register description readers of CRegistersDataModel: device description files into the
// peripheral tree below the root "Peripherals", CPU register description files into top-level CPU
// groups.
#include "gui/data/RegistersDataModel.h"

#include "app/NumberText.h"
#include "app/XmlDoc.h"
#include "files/TvFile.h"
#include "gui/data/SvdReader.h"

#include <cstring>

namespace {

// Every direct child element of that name, compared without regard to case, in document order.
template <typename F> void ForEachChildNamed(CXmlNode node, const char* name, F&& visit)
{
    // A null node counts as having no children, so callers may pass the result of a failed lookup
    // straight in. The visitor steers the walk: returning false ends it at that child. The length
    // test has to go with the prefix compare, or "registers" would match "register".
    if (node.IsNull()) return;
    const size_t length = strlen(name);
    for (auto* child = node->first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element && child->name_size() == length &&
            qstrnicmp(child->name(), name, length) == 0 && !visit(CXmlNode(child)))
            return;
    }
}

// Only the root's own name is lowered, so the name passed in must already be lower case, as
// "device" and "cpu" are.
bool RootIs(const CXmlDoc& doc, const char* name)
{
    const CXmlNode root = doc.GetRoot();
    return !root.IsNull() && root->type() == rapidxml::node_element &&
           QByteArray(root->name(), qsizetype(root->name_size())).toLower() == name;
}

// The exact-case derivedFrom attribute, or null.
rapidxml::xml_attribute<>* DerivedFromOf(CXmlNode node)
{
    // The size of the array less its terminating zero gives the 11 characters of the name.
    static const char name[] = "derivedFrom";
    return node->first_attribute(name, sizeof(name) - 1, true);
}

} // namespace

// Running out is sticky: with 5 items left, Take(6) fails and leaves the 5 unspent, yet a later
// Take(1) fails too. Readers can therefore test the flag at any depth and stop.
bool CRegistersDataModel::ReadBudget::Take(U64 count)
{
    if (exhausted || count > items) {
        exhausted = true;
        return false;
    }
    items -= count;
    return true;
}

void CRegistersDataModel::EndFile(const QString& path, int kind)
{
    if (m_budget.exhausted) {
        qWarning().noquote() << TvFile::GetFileName(path) +
                                    QStringLiteral(": the register description is too large; "
                                                   "the rest of it is not read");
    }
    // The key is the lower-cased path, the value 1 for a device file and 0 for a CPU file. A file
    // cut short by the budget is entered as well.
    m_loadedFiles.insert(path.toLower(), kind);
}

void CRegistersDataModel::LoadDescription(CXmlDoc* doc, const QString& path)
{
    // The readers look at elements and their texts only; a device file's peripherals are read
    // one at a time.
    doc->LoadFileInPieces(path.toLocal8Bit().constData(), "device", "peripherals");
}

void CRegistersDataModel::ParseDeviceSvd(const QString& path)
{
    CXmlDoc doc;
    LoadDescription(&doc, path);
    ReadDeviceSvd(doc, path);
}

void CRegistersDataModel::ParseCpuRegFile(const QString& path, bool append)
{
    CXmlDoc doc;
    LoadDescription(&doc, path);
    ReadCpuRegFile(doc, path, append);
}

// False means that a piece could not be parsed. An exhausted budget still gives true, with the
// peripherals read so far in the list. Each one is appended before it is parsed, so the caller can
// delete it after a failure.
bool CRegistersDataModel::ReadPlainPeripherals(CXmlDoc& doc, QList<RegPeripheral*>* read,
                                               QList<int>* derivedPieces)
{
    const auto visit = [&](CXmlNode node) {
        if (DerivedFromOf(node)) return true;
        if (!m_budget.Take(1)) return false;
        auto* peripheral = new RegPeripheral;
        read->append(peripheral);
        ParsePeripheral(peripheral, node);
        return !m_budget.exhausted;
    };
    const CXmlNode peripherals = SvdChild(doc.GetRoot(), "peripherals");
    if (doc.GetPieceCount() == 0) {
        ForEachChildNamed(peripherals, "peripheral", visit);
        return true;
    }
    bool reading = true;
    for (int i = 0; i < doc.GetPieceCount(); i++) {
        const CXmlNode piece = doc.ParsePiece(i);
        // The loop goes through all pieces even after the budget is spent, because a broken piece
        // near the end still has to reject the whole file.
        if (piece.IsNull()) return false;
        // Once reading stopped, the remaining pieces are only checked.
        if (!reading) continue;
        ForEachChildNamed(piece, "peripheral", [&](CXmlNode node) {
            // Pieces are visited in rising order, so comparing with the last entry is enough to
            // list a piece once, even if it holds several derived peripherals.
            if (DerivedFromOf(node) && (derivedPieces->isEmpty() || derivedPieces->back() != i))
                derivedPieces->append(i);
            reading = visit(node);
            return reading;
        });
    }
    return true;
}

// A wrong root element returns before anything is touched. A malformed file returns before
// EndFile, so its path is not entered among the loaded files.
void CRegistersDataModel::ReadDeviceSvd(CXmlDoc& doc, const QString& path)
{
    if (!RootIs(doc, "device")) return;
    StartFile();
    const CSvdTextShare texts;

    // Plain peripherals first, so that a derived one may name a base written after it. They are
    // entered in the tables only once the whole file is known to be well-formed: a document read
    // in pieces may still turn out not to be.
    QList<RegPeripheral*> plain;
    QList<RegItem*> registers;
    QList<int> derivedPieces;
    // Marks how many dropped items were there before this file, so that a failure deletes only
    // those added since.
    const qsizetype dropped = m_droppedItems.size();
    // Registers of the first pass collect in this local list instead of the name table. The
    // pointer must be cleared before the function returns, or it would dangle, and before the
    // second pass, which does not use the list.
    m_pendingRegisters = &registers;
    const bool wellFormed = ReadPlainPeripherals(doc, &plain, &derivedPieces);
    m_pendingRegisters = nullptr;
    if (!wellFormed) {
        qDeleteAll(plain);
        qDeleteAll(m_droppedItems.begin() + dropped, m_droppedItems.end());
        m_droppedItems.resize(dropped);
        // Goes back to a fresh budget, so neither the items spent on the rejected file nor an
        // exhausted flag stays behind.
        m_budget = ReadBudget();
        return;
    }

    auto* root = m_itemsByKind.value(RI_ROOT).value(QStringLiteral("Peripherals"));
    if (!root) {
        auto* group = new RegGroup(RI_ROOT, QStringLiteral("Peripherals"));
        group->description = QStringLiteral("Memory-mapped registers");
        // Taken before the append, the count is the row the group is about to get: 3 when three
        // top-level items exist.
        group->row = U32(m_topLevelItems.size());
        m_itemsByKind[RI_ROOT].replace(group->name, group);
        m_topLevelItems.append(group);
        root = group;
    }
    QMultiHash<QString, RegItem*>& registerTable = m_itemsByKind[RI_REGISTER];
    for (RegItem* reg : std::as_const(registers))
        registerTable.insert(reg->name, reg);
    for (RegPeripheral* peripheral : std::as_const(plain)) {
        // Of two plain peripherals with the same name, the later one takes over the table entry.
        // Both still go into the tree.
        m_itemsByKind[RI_PERIPHERAL].replace(peripheral->name, peripheral);
        AddPeripheralToGroup(peripheral);
    }

    // A derived peripheral starts as a full clone of its base and is then parsed on top of it, so
    // its own elements overwrite the copied ones. It enters the table at once and can serve as
    // base for one written after it. An unknown base skips just that element.
    const auto derive = [this](CXmlNode node) {
        if (m_budget.exhausted) return false;
        const rapidxml::xml_attribute<>* derivedFrom = DerivedFromOf(node);
        if (!derivedFrom) return true;
        const RegItem* base =
            FindPeripheral(QString::fromUtf8(derivedFrom->value(), qsizetype(derivedFrom->value_size())));
        if (!base) return true;
        // The whole clone is charged before it is made, so a small element naming a huge base
        // cannot slip past the budget.
        if (!m_budget.Take(RegItem::CountItems(base))) return false;
        auto* peripheral = static_cast<RegPeripheral*>(RegItem::Clone(base));
        ParsePeripheral(peripheral, node);
        m_itemsByKind[RI_PERIPHERAL].insert(peripheral->name, peripheral);
        AddPeripheralToGroup(peripheral);
        return true;
    };
    if (doc.GetPieceCount() == 0) {
        ForEachChildNamed(SvdChild(doc.GetRoot(), "peripherals"), "peripheral", derive);
    } else {
        bool reading = true;
        for (qsizetype i = 0; i < derivedPieces.size() && reading; i++) {
            // These pieces are parsed a second time. All of them parsed in the first pass, and a
            // null piece would simply yield no children.
            ForEachChildNamed(doc.ParsePiece(derivedPieces[i]), "peripheral", [&](CXmlNode node) {
                reading = derive(node);
                return reading;
            });
        }
    }

    ArrangePeripherals();
    SetParents(root);
    EndFile(path, 1);
}

// Groups become top-level items. Without append they go in front of the existing ones but keep
// their document order: A and B read into a list holding X give A, B, X, where inserting at 0 each
// time would give B, A, X.
void CRegistersDataModel::ReadCpuRegFile(const CXmlDoc& doc, const QString& path, bool append)
{
    if (!RootIs(doc, "cpu")) return;
    StartFile();
    const CSvdTextShare texts;

    qsizetype placed = 0;
    ForEachChildNamed(SvdChild(doc.GetRoot(), "groups"), "group", [&](CXmlNode node) {
        if (DerivedFromOf(node)) return true;
        if (!m_budget.Take(1)) return false;
        auto* group = new RegGroup(RI_CPU_GROUP, QString());
        ParseContainer(group, node);
        m_itemsByKind[RI_CPU_GROUP].insert(group->name, group);
        if (append)
            m_topLevelItems.append(group);
        else
            m_topLevelItems.insert(placed++, group);
        // An insertion at the front shifts every item behind it, so the stored rows are renumbered
        // after each group.
        SetTopLevelRows();
        SetParents(group);
        return !m_budget.exhausted;
    });
    EndFile(path, 0);
}

// Shared by CPU groups, peripherals and registers. Registers may hold registers, so this recurses
// through ParseRegisters and ParseRegister. The item's size and reset value are read before its
// registers are constructed on it.
void CRegistersDataModel::ParseContainer(RegItem* item, CXmlNode node)
{
    SvdReadItemCommon(item, node);
    const RegContainerFields fields = GetContainerFields(item);
    SvdParseNumber(fields.size, node, "size");
    SvdParseNumber(fields.resetValue, node, "resetValue");
    // Never inherited.
    *fields.cpuModeDependent = SvdReadFlag(node, "cpumodedependent");
    ParseRegisters(item, node);
}

void CRegistersDataModel::ParsePeripheral(RegPeripheral* peripheral, CXmlNode node)
{
    ParseContainer(peripheral, node);
    SvdReadText(&peripheral->groupName, node, "groupName");
    SvdParseNumber(&peripheral->baseAddress, node, "baseAddress");
    // Without an address block of its own, a derived peripheral keeps the blocks cloned from its
    // base; a single one replaces them all.
    if (SvdChild(node, "addressBlock").IsNull()) return;
    peripheral->ClearAddressBlocks();
    ForEachChildNamed(node, "addressBlock", [&](CXmlNode element) {
        if (!m_budget.Take(1)) return false;
        auto* block = new RegAddressBlock;
        SvdReadText(&block->usage, element, "usage");
        SvdParseNumber(&block->size, element, "size");
        SvdParseNumber(&block->offset, element, "offset");
        peripheral->addressBlocks.append(block);
        return true;
    });
}

void CRegistersDataModel::ParseRegisters(RegItem* item, CXmlNode node)
{
    const CXmlNode registers = SvdChild(node, "registers");
    // Registers are replaced as a set. An element without any leaves the cloned children alone,
    // while one register is enough to drop them all.
    if (SvdChild(registers, "register").IsNull()) return;
    DropChildren(item);
    ForEachChildNamed(registers, "register", [&](CXmlNode element) {
        if (!m_budget.Take(1)) return false;
        auto* reg = new RegRegister(item);
        ParseRegister(reg, element);
        QList<RegItem*> elements;
        if (!ExpandDim(reg, element, 100, &elements)) {
            AddRegister(reg, item);
            return !m_budget.exhausted;
        }
        // The parsed register was just the pattern for its copies. Its nested registers may
        // already have gone through AddRegister, so it is dropped through DropItem and not deleted
        // directly, as a field pattern is.
        DropItem(reg);
        for (RegItem* copy : elements)
            AddRegister(copy, item);
        return !m_budget.exhausted;
    });
}

void CRegistersDataModel::ParseRegister(RegRegister* reg, CXmlNode node)
{
    ParseContainer(reg, node);
    SvdReadWriteConstraint(&reg->writeConstraint, node);
    SvdReadSideEffects(&reg->readAction, &reg->modifiedWriteValues, node);
    ReadFields(reg, node);
    SvdReadText(&reg->displayName, node, "displayName");
    SvdReadText(&reg->groupName, node, "groupName");
    SvdParseNumber(&reg->addressOffset, node, "addressOffset");
    QString text;
    if (SvdReadText(&text, node, "index")) reg->index = Util::TextToInteger<U32>(text);
    if (SvdReadText(&text, node, "id")) reg->copReg.FromString(text.toLower());
    // A single field (or nested register) shows as the register itself.
    if (reg->children.size() == 1) {
        // The child is taken out of the list before it is dropped, so the register no longer
        // refers to it. Its description replaces the register's own.
        RegItem* child = reg->children.takeFirst();
        reg->description = child->description;
        DropItem(child);
    }
}

void CRegistersDataModel::ReadFields(RegRegister* reg, CXmlNode node)
{
    const CXmlNode fields = SvdChild(node, "fields");
    if (SvdChild(fields, "field").IsNull()) return;
    DropChildren(reg);
    ForEachChildNamed(fields, "field", [&](CXmlNode element) {
        if (!m_budget.Take(1)) return false;
        auto* field = new RegField(reg);
        SvdReadField(field, element);
        QList<RegItem*> elements;
        if (!ExpandDim(field, element, 32, &elements)) {
            reg->children.append(field);
            return true;
        }
        delete field;
        reg->children.append(elements);
        return !m_budget.exhausted;
    });
}

// False means "not an array", and the caller keeps the item itself. True means the caller must
// discard it and use the copies, of which there may be none. Name "R%s", offset 0x10, dim 4 and
// increment 4 without index texts give R0 to R3 at 0x10, 0x14, 0x18 and 0x1C.
bool CRegistersDataModel::ExpandDim(RegItem* item, CXmlNode node, U32 limit, QList<RegItem*>* elements)
{
    if (SvdChild(node, "dim", true).IsNull()) return false;
    U64 dim = 0, increment = 0;
    SvdParseNumber(&dim, node, "dim", true);
    SvdParseNumber(&increment, node, "dimIncrement");
    if (increment == 0 || increment > 1024) return false;
    // The limit is applied before the multiplication, which keeps the product small whatever dim
    // the file states. If the budget cannot cover all copies, none is made.
    U64 count = std::min<U64>(dim, limit);
    const U64 size = RegItem::CountItems(item);
    if (!m_budget.Take(count * size)) count = 0;
    QString indexText;
    SvdReadText(&indexText, node, "dimIndex");
    const QStringList indexes = SvdReadDimIndex(indexText, int(count));
    static const QString placeholder = QStringLiteral("%s");
    for (U64 i = 0; i < count; i++) {
        const qsizetype at = qsizetype(i);
        const QString index =
            at < indexes.size() && !indexes[at].isEmpty() ? indexes[at] : QString::number(i);
        RegItem* copy = RegItem::Clone(item);
        copy->name.replace(placeholder, index);
        if (copy->kind == RI_REGISTER) {
            auto* reg = static_cast<RegRegister*>(copy);
            reg->displayName.replace(placeholder, index);
            reg->addressOffset += i * increment;
        } else if (copy->kind == RI_FIELD) {
            auto* field = static_cast<RegField*>(copy);
            // Computed in 64 bits because the result may not fit the byte it is stored in: lsb 8
            // with increment 1024 is 1032 for the second copy and is stored as 255. The mask is
            // made from the unclamped position.
            const U64 lsb = field->lsb + i * increment;
            field->lsb = U8(std::min<U64>(lsb, 255));
            field->mask = SvdFieldMask(field->width, lsb);
        }
        elements->append(copy);
    }
    return true;
}
