/*
 * Builds the texts that describe a breakpoint row: its location, and a tool tip put together as
 * parallel lists of names and values.
 */
#include "gui/runcontrol/BreakpointItem.h"

#include "app/ValueText.h"
#include "device/Device.h"
#include "gui/framework/ToolTip.h"

const CBreakpointItem CBreakpointItem::kEmpty;

QString CBreakpointItem::GetLocationText(const CBreakpointItem& row, bool withCount, bool withPrefix)
{
    if (row.isSrcRow) {
        QString text = row.location.GetDisplayText();
        if (withCount) text += QStringLiteral(" (%1)").arg(row.children.size());
        return text;
    }
    if (row.address < 0) return QString();
    return QString::asprintf("%s%.8X", withPrefix ? "0x" : "", U32(row.address));
}

namespace {

// Hit and skip counts group their thousands by the punctuation space, as the table does.
QString GroupedCount(U32 count)
{
    return CUtil::FormatUInt(count, true, QChar(0x2008));
}

} // namespace

QString CBreakpointItem::GetToolTipText(const CBreakpointItem& row)
{
    constexpr int kContextWidth = 35;
    QStringList names;
    QStringList values;
    // Names and values grow together, so a skipped optional line leaves no gap between the two
    // lists.
    const auto add = [&](const char* name, const QString& value, bool optional) {
        if (optional && value.isEmpty()) return;
        names << QString::fromLatin1(name);
        values << value;
    };
    // A context of 40 characters is cut to its first 32 and three dots, while one of exactly 35
    // stays whole.
    add("Location", GetLocationText(row, false, false), false);
    add("Context",
        row.context.size() > kContextWidth ? row.context.left(kContextWidth - 3) + QStringLiteral("...")
                                           : row.context,
        true);
    add("Impl.", row.actualImpl, true);
    add("State", row.state == BP_STATE_ON ? QStringLiteral("active") : QStringLiteral("disabled"), false);
    // Read from the device at this moment, not from the row. A source row holds its first derived
    // address, so it shows the hits of that address alone.
    const U64 hits = row.address >= 0 ? CDevice::GetInstance()->GetBreakpoint(U32(row.address)).hitCount : 0;
    add("Hit Count", GroupedCount(U32(hits)), false);
    add("Condition", row.condition, true);
    add("Task", row.taskFilter, true);
    // Leaves out 0 as well as the -1 of a source row whose children differ.
    if (row.skipCount > 0) add("SkipCount", GroupedCount(U32(row.skipCount)), false);
    CToolTip* tip = CToolTip::GetInstance();
    tip->title.clear();
    tip->SetLines(names, values);
    return tip->GetText();
}
