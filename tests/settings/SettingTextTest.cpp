// The stored text of a setting and back.
#include "settings/SettingText.h"

#include <QMetaType>
#include <gtest/gtest.h>

#include <cmath>

using settingtext::fromText;
using settingtext::toText;

// Each value becomes text that reads back as the same value: whole doubles lose their fraction
// (1.0 gives "1", -50.0 gives "-50"), booleans become lowercase words and strings pass through
// unchanged.
TEST(SettingText, ValuesBecomeTheirStoredText)
{
    EXPECT_EQ(toText(QVariant(0.5)), "0.5");
    EXPECT_EQ(toText(QVariant(0.9)), "0.9");
    EXPECT_EQ(toText(QVariant(0.0)), "0");
    EXPECT_EQ(toText(QVariant(1.0)), "1");
    EXPECT_EQ(toText(QVariant(112.25)), "112.25");
    EXPECT_EQ(toText(QVariant(-50.0)), "-50");
    EXPECT_EQ(toText(QVariant(true)), "true");
    EXPECT_EQ(toText(QVariant(false)), "false");
    EXPECT_EQ(toText(QVariant(QString("Built-in Audio"))), "Built-in Audio");
    // Every double comes back exactly.
    for (double v : {0.1, 1.0 / 3.0, 0.123456789012345, 1e-7})
        EXPECT_EQ(fromText(QMetaType::Double, toText(QVariant(v)))->toDouble(), v);
}

// fromText gives an empty result when the text is refused. Doubles accept surrounding spaces but
// refuse a decimal comma, trailing letters, an empty text, NaN, infinity and an overflowing
// "1e400". Booleans accept either case and 1 or 0. Int refuses "4.2", and a list type refuses any
// text.
TEST(SettingText, TextsConvertOrAreRefused)
{
    struct Case {
        int type;
        const char* text;
        bool converts;
        QVariant value;
    };
    const Case cases[] = {
        {QMetaType::Double, "0.00", true, 0.0},
        {QMetaType::Double, "1.00", true, 1.0},
        {QMetaType::Double, " 0.75 ", true, 0.75},
        {QMetaType::Double, "-12.5", true, -12.5},
        {QMetaType::Double, "loud", false, {}},
        {QMetaType::Double, "0.5x", false, {}},
        {QMetaType::Double, "0,5", false, {}},
        {QMetaType::Double, "", false, {}},
        {QMetaType::Double, "nan", false, {}},
        {QMetaType::Double, "inf", false, {}},
        {QMetaType::Double, "1e400", false, {}},
        {QMetaType::Bool, "true", true, true},
        {QMetaType::Bool, "FALSE", true, false},
        {QMetaType::Bool, "1", true, true},
        {QMetaType::Bool, "0", true, false},
        {QMetaType::Bool, "maybe", false, {}},
        {QMetaType::Bool, "", false, {}},
        {QMetaType::Int, "42", true, 42},
        {QMetaType::Int, "4.2", false, {}},
        {QMetaType::QString, "", true, QString()},
        {QMetaType::QString, " mic ", true, QString(" mic ")},
        {QMetaType::QVariantList, "x", false, {}},
    };
    // Results are compared through toString, so the expected 0.0 matches text read from "0.00".
    // The value check runs only when a value was produced, because a refused conversion holds
    // nothing to compare.
    for (const Case& c : cases) {
        const auto v = fromText(c.type, QString::fromUtf8(c.text));
        EXPECT_EQ(bool(v), c.converts) << c.text;
        if (v && c.converts) {
            EXPECT_EQ(v->toString(), c.value.toString()) << c.text;
        }
    }
}
