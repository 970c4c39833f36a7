/*
 * Checks how a list of config sections orders, owns, copies, compares, searches and merges them,
 * and how ConfigUpdatedEvent carries such a list. The helpers build sections tagged with the
 * position they were given at, so a test can tell which of two same-class sections the list kept.
 * NamedSection's static counter of live objects lets each test and the cleanup slot check that
 * every section a list held was deleted with it. Equality tests also read a static flag that
 * NamedSection raises when its equals() meets another class.
 */
#include "pelux_core/config/config_section.h"
#include "pelux_core/config/config_sections.h"
#include "pelux_core/config/config_updated_event.h"

#include "tst_config_test_sections.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QTest>

namespace {

// Tags count from 1 in the given order. The returned sections are raw allocations that the
// ConfigSections built from them must delete, or cleanup() fails on the live count.
QList<ConfigSection*> namedSections(const QStringList& classNames)
{
    QList<ConfigSection*> sections;
    int tag = 0;
    for (const QString& className : classNames)
        sections << new NamedSection(className, ++tag);
    return sections;
}

QStringList classNamesOf(const ConfigSections& sections)
{
    QStringList names;
    for (const ConfigSection* section : sections)
        names << section->className();
    return names;
}

// The static_cast is sound only for lists whose sections are all NamedSection objects, as every
// list passed here is.
QList<int> tagsOf(const ConfigSections& sections)
{
    QList<int> tags;
    for (const ConfigSection* section : sections)
        tags << static_cast<const NamedSection*>(section)->tag();
    return tags;
}

// The port arrives as int and is narrowed to quint16. The storage name defaults to "alpha" so that
// tests can vary it where names must not matter.
AlphaConfig* alpha(int port, const QString& storageName = QStringLiteral("alpha"))
{
    auto* section = new AlphaConfig;
    section->m_port = quint16(port);
    section->setName(storageName);
    return section;
}

BetaConfig* beta(const QString& label)
{
    auto* section = new BetaConfig;
    section->m_label = label;
    return section;
}

}  // namespace

class ConfigSectionsTest : public QObject
{
    Q_OBJECT

private slots:
    // The flag is static and outlives a test, so it is cleared here or a raised flag would fail
    // every later equality check.
    void init()
    {
        NamedSection::s_crossClassCompared = false;
    }
    void cleanup()
    {
        // Every list owns its sections: nothing may outlive a test.
        QCOMPARE(NamedSection::s_alive, 0);
    }

    void builtListIsOrderedByClassNameFirstOfAClassKept_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("order");
        // "two classes reversed": GeneralConfig came second (tag 2) and ServerLaunchConfig first
        // (tag 1); sorted, they give {2, 1}.
        QTest::addColumn<QList<int>>("keptTags");  // the position each kept section was given at, from 1
        QTest::newRow("empty") << QStringList{} << QStringList{} << QList<int>{};
        QTest::newRow("two classes reversed") << QStringList{"ServerLaunchConfig", "GeneralConfig"}
                                              << QStringList{"GeneralConfig", "ServerLaunchConfig"}
                                              << QList<int>{2, 1};
        // The order is case-sensitive with upper case first: "Alpha" (tag 4), "Beta" (3), "Zulu"
        // (2), then "alpha" (1).
        QTest::newRow("upper case before lower case")
            << QStringList{"alpha", "Zulu", "Beta", "Alpha"} << QStringList{"Alpha", "Beta", "Zulu", "alpha"}
            << QList<int>{4, 3, 2, 1};
        QTest::newRow("same class twice keeps the first") << QStringList{"GeneralConfig", "GeneralConfig"}
                                                           << QStringList{"GeneralConfig"} << QList<int>{1};
        // B(1) A(2) B(3) C(4) A(5): the first A (tag 2), the first B (tag 1) and C (tag 4) stay,
        // while B(3) and A(5) are deleted.
        QTest::newRow("duplicates among others") << QStringList{"B", "A", "B", "C", "A"}
                                                 << QStringList{"A", "B", "C"} << QList<int>{2, 1, 4};
    }
    void builtListIsOrderedByClassNameFirstOfAClassKept()
    {
        QFETCH(QStringList, given);
        {
            pelux_test::MessageCapture capture;
            const ConfigSections sections(namedSections(given));
            QTEST(classNamesOf(sections), "order");
            QTEST(tagsOf(sections), "keptTags");
            QCOMPARE(NamedSection::s_alive, int(sections.size()));  // dropped duplicates are deleted
            // Dropping a duplicate logs no message.
            QCOMPARE(capture.count(), 0);
        }
        QCOMPARE(NamedSection::s_alive, 0);
    }

    void copiesAreDeepAndKeepTheOrder()
    {
        // The source is on the heap so it can be deleted while its copy lives. Three originals
        // plus three clones make 6 live sections.
        auto* source = new ConfigSections(namedSections({"B", "A", "C"}));
        const ConfigSections copy(*source);
        QCOMPARE(NamedSection::s_alive, 6);
        QVERIFY(copy == *source);
        for (qsizetype i = 0; i < copy.size(); ++i)
            QVERIFY(copy.at(i) != source->at(i));
        delete source;
        QCOMPARE(NamedSection::s_alive, 3);
        QCOMPARE(classNamesOf(copy), (QStringList{"A", "B", "C"}));
        // The tags travel with the clones: B was tag 1, A tag 2, C tag 3.
        QCOMPARE(tagsOf(copy), (QList<int>{2, 1, 3}));
    }

    void assignmentReplacesAndDeletesTheOldSections()
    {
        ConfigSections target(namedSections({"X", "Y"}));
        const ConfigSections source(namedSections({"A"}));
        target = source;
        // X and Y were deleted; the source's A and the target's clone of it make 2.
        QCOMPARE(NamedSection::s_alive, 2);
        QCOMPARE(classNamesOf(target), QStringList{"A"});
        QVERIFY(target.at(0) != source.at(0));

        const ConfigSection* held = target.at(0);
        // Assigning through a reference is self-assignment. The held pointer must stay valid, so
        // the list may not delete its sections and clone them from itself.
        ConfigSections& self = target;
        target = self;
        QCOMPARE(target.at(0), held);  // assigning to itself changes nothing
        QCOMPARE(NamedSection::s_alive, 2);

        // clear() deletes the target's clone; only the source's section is left.
        target.clear();
        QVERIFY(target.isEmpty());
        QCOMPARE(NamedSection::s_alive, 1);
    }

    void equality_data()
    {
        QTest::addColumn<QStringList>("firstClasses");
        QTest::addColumn<QList<int>>("firstTags");
        QTest::addColumn<QStringList>("secondClasses");
        QTest::addColumn<QList<int>>("secondTags");
        QTest::addColumn<bool>("equal");
        QTest::newRow("both empty") << QStringList{} << QList<int>{} << QStringList{} << QList<int>{} << true;
        QTest::newRow("same fields") << QStringList{"A", "B"} << QList<int>{1, 2} << QStringList{"A", "B"}
                                     << QList<int>{1, 2} << true;
        QTest::newRow("one field differs") << QStringList{"A", "B"} << QList<int>{1, 2} << QStringList{"A", "B"}
                                           << QList<int>{1, 3} << false;
        QTest::newRow("different count") << QStringList{"A"} << QList<int>{1} << QStringList{"A", "B"}
                                         << QList<int>{1, 2} << false;
        QTest::newRow("empty and not empty") << QStringList{} << QList<int>{} << QStringList{"A"} << QList<int>{1}
                                             << false;
        // The tags match but the classes differ, so the lists are unequal without equals() ever
        // running across the two classes.
        QTest::newRow("other classes, equal fields") << QStringList{"A"} << QList<int>{1} << QStringList{"B"}
                                                     << QList<int>{1} << false;
        QTest::newRow("one class swapped") << QStringList{"A", "B"} << QList<int>{1, 2} << QStringList{"A", "C"}
                                           << QList<int>{1, 2} << false;
    }
    void equality()
    {
        QFETCH(QStringList, firstClasses);
        QFETCH(QList<int>, firstTags);
        QFETCH(QStringList, secondClasses);
        QFETCH(QList<int>, secondTags);
        QFETCH(bool, equal);
        QList<ConfigSection*> first;
        for (qsizetype i = 0; i < firstClasses.size(); ++i)
            first << new NamedSection(firstClasses.at(i), firstTags.at(i));
        QList<ConfigSection*> second;
        for (qsizetype i = 0; i < secondClasses.size(); ++i)
            second << new NamedSection(secondClasses.at(i), secondTags.at(i));
        const ConfigSections a(first);
        const ConfigSections b(second);
        QCOMPARE(a == b, equal);
        // Both directions are checked, because comparing from either side must give the same
        // answer.
        QCOMPARE(b == a, equal);
        QCOMPARE(a != b, !equal);
        // equals() may assume its own class: a list must never pair two classes.
        QVERIFY(!NamedSection::s_crossClassCompared);
    }

    void storageNamesAreNotCompared()
    {
        // The storage names "one" and "two" differ, yet the lists are equal; the third list
        // differs in port only and is unequal.
        const ConfigSections first({alpha(5, QStringLiteral("one")), beta(QStringLiteral("x"))});
        const ConfigSections second({alpha(5, QStringLiteral("two")), beta(QStringLiteral("x"))});
        QVERIFY(first == second);
        const ConfigSections third({alpha(6, QStringLiteral("one")), beta(QStringLiteral("x"))});
        QVERIFY(!(first == third));
    }

    void findMatchesTheClassNameExactly()
    {
        const ConfigSections empty;
        QVERIFY(!empty.find(QStringLiteral("AlphaConfig")));

        const ConfigSections sections({beta(QStringLiteral("b1")), alpha(1)});
        const ConfigSection* found = sections.find(QStringLiteral("BetaConfig"));
        QVERIFY(found);
        QCOMPARE(static_cast<const BetaConfig*>(found)->m_label, QStringLiteral("b1"));
        // find() matches the whole name with case: a lower-case name, a prefix or an empty name
        // finds nothing.
        QVERIFY(!sections.find(QStringLiteral("betaconfig")));
        QVERIFY(!sections.find(QStringLiteral("Beta")));
        QVERIFY(!sections.find(QString()));
    }

    void mergeKeepsTheFirstListsSections()
    {
        const ConfigSections first({alpha(1234)});
        const ConfigSections second({beta(QStringLiteral("second")), alpha(7)});
        // For a class found in both lists, the first list's section is taken; a class in only one
        // list comes from that list.
        const ConfigSections merged = ConfigSections::merged(first, second);

        QCOMPARE(classNamesOf(merged), (QStringList{"AlphaConfig", "BetaConfig"}));
        QCOMPARE(AlphaConfig::of(merged).m_port, quint16(1234));
        QCOMPARE(BetaConfig::of(merged).m_label, QStringLiteral("second"));
        // Clones: neither input is shared or changed.
        QVERIFY(merged.find(AlphaConfig::s_className) != first.find(AlphaConfig::s_className));
        QVERIFY(merged.find(BetaConfig::s_className) != second.find(BetaConfig::s_className));
        QCOMPARE(first.size(), 1);
        QCOMPARE(AlphaConfig::of(second).m_port, quint16(7));
    }

    void mergeOrdersTheUnion_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QList<int>>("tags");  // first list's tags count from 1, second's from 11
        QTest::newRow("both empty") << QStringList{} << QStringList{} << QStringList{} << QList<int>{};
        // The second list gives B(11) then A(12); sorted, they give A 12, then B 11.
        QTest::newRow("first empty") << QStringList{} << QStringList{"B", "A"} << QStringList{"A", "B"}
                                     << QList<int>{12, 11};
        QTest::newRow("second empty") << QStringList{"C"} << QStringList{} << QStringList{"C"} << QList<int>{1};
        // First B(1), D(2); second A(11), B(12), C(13). A gives 11, B gives 1 (the first list
        // wins), C gives 13, D gives 2.
        QTest::newRow("interleaved") << QStringList{"B", "D"} << QStringList{"A", "B", "C"}
                                     << QStringList{"A", "B", "C", "D"} << QList<int>{11, 1, 13, 2};
    }
    void mergeOrdersTheUnion()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QList<ConfigSection*> firstSections;
        for (qsizetype i = 0; i < first.size(); ++i)
            firstSections << new NamedSection(first.at(i), int(i) + 1);
        QList<ConfigSection*> secondSections;
        for (qsizetype i = 0; i < second.size(); ++i)
            secondSections << new NamedSection(second.at(i), int(i) + 11);
        const ConfigSections merged = ConfigSections::merged(ConfigSections(firstSections),
                                                             ConfigSections(secondSections));
        QTEST(classNamesOf(merged), "order");
        QTEST(tagsOf(merged), "tags");
    }

    void sectionsCopyTheirFieldsAndStorageName()
    {
        AlphaConfig source;
        source.m_flag = true;
        source.m_port = 80;
        source.m_text = QStringLiteral("t");
        source.setName(QStringLiteral("renamed"));

        // clone() hands back a new section owned by the unique_ptr. It keeps the class name, the
        // storage name and the fields.
        const std::unique_ptr<ConfigSection> clone(source.clone());
        QCOMPARE(clone->className(), AlphaConfig::s_className);
        QCOMPARE(clone->name(), QStringLiteral("renamed"));
        QVERIFY(clone->equals(source));

        AlphaConfig target;
        QVERIFY(!target.equals(source));
        // assign() copies the storage name as well, although equals() ignores it.
        target.assign(source);
        QCOMPARE(target.name(), QStringLiteral("renamed"));
        QVERIFY(target.equals(source));
    }

    void eventCarriesADeepCopyOfTheOldList()
    {
        auto* old = new ConfigSections(namedSections({"A", "B"}));
        // The event keeps its own deep copy: after the original list is deleted, the copy's 2
        // sections remain.
        const ConfigUpdatedEvent event(nullptr, *old);
        delete old;
        QCOMPARE(NamedSection::s_alive, 2);
        QCOMPARE(classNamesOf(event.oldConfigSections), (QStringList{"A", "B"}));

        // Copying the event clones its list (4 live sections). Assigning a default event then
        // deletes the copy's 2, leaving the first event's.
        ConfigUpdatedEvent copy(event);
        QCOMPARE(NamedSection::s_alive, 4);
        QVERIFY(copy.oldConfigSections.at(0) != event.oldConfigSections.at(0));
        QVERIFY(copy.oldConfigSections == event.oldConfigSections);
        copy = ConfigUpdatedEvent();
        QCOMPARE(NamedSection::s_alive, 2);
        // An event with no store has no current sections to offer, so newConfigSections() is
        // empty.
        QVERIFY(copy.newConfigSections().isEmpty());  // no store: nothing current
    }
};

PELUX_TEST_GUILESS_MAIN(ConfigSectionsTest)
#include "tst_config_sections.moc"
