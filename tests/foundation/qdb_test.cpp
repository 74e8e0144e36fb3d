// The QDB2 container: good and damaged table files made by our writer, what the derived
// table's Parse receives for each, the log lines, and the record view of the battle tables.
#include "foundation/qdb.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation_fixture.h"
#include "tools/qdb/qdb_source.h"

namespace {

using vorn_test::GamePath;

// Records what the container hands to the derived table.
class RecordingTable : public QDB {
  public:
    // The tests make the image with new and hand it over here without deleting it themselves.
    RecordingTable(FileImage* image, bool header) : QDB(image, header) {}
    // The recorder drops its own copy first and then lets the container give up the image; after
    // this the test below sees image() return null.
    bool Unload() override {
        held.clear();
        loaded = false;
        return QDB::Unload();
    }
    // The call is counted and its arguments are noted before any early return, so a refusal is
    // recorded as well. The bytes are copied into held before parse_result applies, so a table
    // told to refuse has still seen its payload.
    bool Parse(uint8_t* payload, uint32_t size) override {
        ++parses;
        got_null = payload == nullptr;
        got_size = size;
        // Must stay ahead of the assign below, which may not be given a null pointer.
        if (!payload) return false;
        held.assign(reinterpret_cast<char*>(payload), size);
        loaded = parse_result;
        return parse_result;
    }
    bool Validate() override { return validate_result; }
    bool IsLoaded() const override { return loaded; }

    // Tests set the first two to make Parse or Validate refuse. The loaded flag follows the result
    // of Parse and is what IsLoaded reports back to the container.
    bool parse_result = true, validate_result = true, loaded = false;
    int parses = 0;
    bool got_null = false;
    uint32_t got_size = 0;
    std::string held;
};

// Turns table source text into file bytes through the project's own parser and writer. A source
// that does not parse fails the test but does not stop it, because an ASSERT cannot be used in a
// function that returns a value.
std::string Build(const std::string& source) {
    QdbSource s;
    std::string errors;
    EXPECT_TRUE(ParseQdbSource(source, "t.txt", &s, &errors)) << errors;
    const std::vector<uint8_t> bytes = WriteQdb(s.file);
    return {bytes.begin(), bytes.end()};
}

// Four records of 8 bytes, the id at offset 0 and the value at offset 4. The ids are out of order
// and 3 occurs twice, so both sorting and the order of equal ids can be checked.
const char kRecords[] =
    ".record 8\n.column id i32\n.column value f32\n"
    "row 3, 1.5\nrow 1, 2.5\nrow 3, 3.5\nrow 2, 4.5\n";
// The payload kRecords builds, plain.
std::string PlainRecords() {
    // Cuts off the 16-byte header, which leaves 4 * 8 = 32 bytes of records.
    return Build(kRecords).substr(16);
}

// The closing line of a failed load. When the cause has a line of its own, that line comes before
// this one.
std::string Error(const char* file) {
    return std::string("QDB::load:Error \"") + file + "\" has not been loaded.\r\n";
}

class QdbTest : public FoundationTest {
  protected:
    static RecordingTable Table(const char* name, bool header = true) {
        return RecordingTable(new DataFileImage(name, false), header);
    }
};

TEST_F(QdbTest, GoodAndDamagedFilesReachParseAsTheHeaderSays) {
    const std::string good = Build(kRecords);
    // One byte less than the header needs.
    std::string short_file = good.substr(0, 15);
    std::string wrong_magic = good;
    // Turns the magic "QDB2" into "QDB1" and leaves the rest of the file good.
    wrong_magic[3] = '1';
    // The writer lets mode 3 through, so the refusal has to come from the loading side.
    std::string bad_mode = Build(std::string(".scramble 3 1\n") + kRecords);
    struct Case {
        const char* what;
        std::string bytes;
        bool header;
        bool loads;
        bool null_payload;
        std::string payload;
        std::string log;
    };
    // Both scrambled files must give the same payload as the plain one. A file of just a header is
    // good and gives an empty payload that is not null, while a damaged header gives a null one.
    const Case cases[] = {
        {"plain", good, true, true, false, PlainRecords(), ""},
        {"mode 1", Build(std::string(".scramble 1 0xABCDEF\n") + kRecords), true, true, false,
         PlainRecords(), ""},
        {"mode 2", Build(std::string(".scramble 2 0x12345\n") + kRecords), true, true, false,
         PlainRecords(), ""},
        {"header only", good.substr(0, 16), true, true, false, "", ""},
        {"no header expected", "raw bytes", false, true, false, "raw bytes", ""},
        {"shorter than the header", short_file, true, false, true, "",
         "QDB::load: \"t.dat\": the file is shorter than its 16-byte header\r\n" + Error("t.dat")},
        {"another magic", wrong_magic, true, false, true, "",
         "QDB::load: \"t.dat\": the file does not begin with \"QDB2\"\r\n" + Error("t.dat")},
        {"invalid scramble mode", bad_mode, true, false, true, "",
         "QDB::load: \"t.dat\": the scramble mode is not 0, 1 or 2\r\n" + Error("t.dat")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetLogState();
        vorn_test::WriteGameFile("data/t.dat", c.bytes);
        RecordingTable table = Table("t.dat", c.header);
        EXPECT_EQ(table.load(), c.loads);
        // Parse runs once even for a damaged header, and the null payload is how the table learns
        // of the damage.
        EXPECT_EQ(table.parses, 1);
        EXPECT_EQ(table.got_null, c.null_payload);
        EXPECT_EQ(table.held, c.payload);
        if (c.null_payload) {
            EXPECT_EQ(table.got_size, 0u);
        }
        EXPECT_EQ(vorn_test::ReadLog(), c.log);
    }
}

TEST_F(QdbTest, MissingFilesAndRefusingTablesEndInTheOneLine) {
    {
        // With no file at all the load ends before Parse, unlike the damaged files above, for
        // which Parse is called with null.
        RecordingTable table = Table("none.dat");
        EXPECT_FALSE(table.load());
        EXPECT_EQ(table.parses, 0);
        EXPECT_EQ(vorn_test::ReadLog(), Error("none.dat"));
    }
    {
        ResetLogState();
        // With true as the second argument the image logs a line of its own, and the container's
        // line follows it.
        RecordingTable required(new DataFileImage("none.dat", true), true);
        EXPECT_FALSE(required.load());
        EXPECT_EQ(vorn_test::ReadLog(), "load error. code:00000003(3) " +
                                            GamePath("data\\none.dat") + "\r\n" +
                                            Error("none.dat"));
    }
    vorn_test::WriteGameFile("data/t.dat", Build(kRecords));
    // With false Parse refuses; with true Parse accepts and Validate refuses. Both ways end in the
    // same single line.
    for (bool parse : {false, true}) {
        ResetLogState();
        RecordingTable table = Table("t.dat");
        table.parse_result = parse;
        table.validate_result = false;
        EXPECT_FALSE(table.load());
        EXPECT_EQ(vorn_test::ReadLog(), Error("t.dat"));
    }
    RecordingTable no_image(nullptr, true);
    EXPECT_FALSE(no_image.load());
}

TEST_F(QdbTest, ALoadedTableDoesNotReadAgainUntilReload) {
    vorn_test::WriteGameFile("data/t.dat", Build(".record 4\n.column a i32\nrow 1\n"));
    RecordingTable table = Table("t.dat");
    ASSERT_TRUE(table.load());
    // The file grows from one 4-byte record to two while the table is loaded. The next load
    // succeeds without parsing, so the table still holds the old 4 bytes until Reload(true) brings
    // in 8.
    vorn_test::WriteGameFile("data/t.dat", Build(".record 4\n.column a i32\nrow 1\nrow 2\n"));
    EXPECT_TRUE(table.load());
    EXPECT_EQ(table.parses, 1);
    EXPECT_TRUE(table.Reload(true));
    EXPECT_EQ(table.parses, 2);
    EXPECT_EQ(table.held.size(), 8u);
    // Reload(false) empties the table without loading it again.
    EXPECT_TRUE(table.Reload(false));
    EXPECT_FALSE(table.IsLoaded());
    ASSERT_NE(table.image(), nullptr);  // kept for the next load
    EXPECT_TRUE(table.load());
    // Unload also lets the image go, so the load after it has nothing to read from and fails.
    table.Unload();
    EXPECT_EQ(table.image(), nullptr);
    EXPECT_FALSE(table.load());
}

TEST_F(QdbTest, DescramblingHappensOnceInTheImage) {
    vorn_test::WriteGameFile("data/t.dat", Build(std::string(".scramble 2 99\n") + kRecords));
    RecordingTable table = Table("t.dat");
    table.parse_result = false;  // the table refuses, so a second load parses again
    EXPECT_FALSE(table.load());
    // The scramble descriptor lies at byte 8 of the header. Its mode was 2 in the file and reads 0
    // after the first load, which marks the image as plain; descrambling the same bytes again
    // would garble them.
    EXPECT_EQ(ReadScrambleDescriptor(table.image()->data() + 8).mode, 0u);
    table.parse_result = true;
    EXPECT_TRUE(table.load());
    EXPECT_EQ(table.held, PlainRecords());
}

class QdbRecordTableTest : public FoundationTest {};

TEST_F(QdbRecordTableTest, RecordsAreWholeAndSortedStablyById) {
    std::string bytes = Build(kRecords) + std::string(5, '\x7F');  // a partial record
    vorn_test::WriteGameFile("data/r.dat", bytes);
    // The file holds 32 + 5 = 37 bytes after the header, so records of 8 bytes give a count of 4
    // and the last 5 bytes are left out.
    QdbRecordTable table(new DataFileImage("r.dat", false), 8, true);
    ASSERT_TRUE(table.load());
    ASSERT_EQ(table.count(), 4u);
    // The ids are kept as floats to share the array with the values; whole numbers this small are
    // exact in a float.
    const float expected[][2] = {{1, 2.5f}, {2, 4.5f}, {3, 1.5f}, {3, 3.5f}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(table.Record(i).I32(0), expected[i][0]) << i;
        EXPECT_EQ(table.Record(i).F32(4), expected[i][1]) << i;
    }
    // An index equal to the count gives an empty record that tests as false, and so does an id
    // that is not found.
    EXPECT_FALSE(table.Record(4));
    EXPECT_EQ(table.FindById(3).F32(4), 1.5f);  // the first of equal ids, in file order
    EXPECT_FALSE(table.FindById(4));
    EXPECT_FALSE(table.FindById(0));
    table.Unload();
    EXPECT_EQ(table.count(), 0u);
    EXPECT_FALSE(table.Record(0));
}

TEST_F(QdbRecordTableTest, FieldsAreBoundedByTheirRecordAndTextsByTheirWidth) {
    vorn_test::WriteGameFile("data/x.dat",
                             Build(".record 12\n.column n text:4\n.column full text:8 at 4\n"
                                   "row \"ab\", x\"4142434445464748\"\n"));
    // Bytes 0 to 3 hold "ab" and bytes 4 to 11 hold the letters A to H, which fill their field
    // with no room for a terminator.
    QdbRecordTable table(new DataFileImage("x.dat", false), 12, false);
    ASSERT_TRUE(table.load());
    const QdbRecord r = table.Record(0);
    EXPECT_EQ(r.Text(0, 4), "ab");
    EXPECT_EQ(r.Text(4, 8), "ABCDEFGH");  // no NUL in the field: the field's bytes, no more
    EXPECT_EQ(r.Text(8, 8), "");          // past the record
    // Four bytes from offset 10 would end at 14, beyond the 12 of the record, so the read gives 0.
    // Offset 11 is the last byte that can be read and 12 is the first that cannot.
    EXPECT_EQ(r.I32(10), 0);
    EXPECT_EQ(r.U8(11), 'H');
    EXPECT_EQ(r.U8(12), 0);
}

TEST_F(QdbRecordTableTest, RecordSizesThatDescribeNoTableAreRefused) {
    vorn_test::WriteGameFile("data/r.dat", Build(kRecords));
    QdbRecordTable zero(new DataFileImage("r.dat", false), 0, false);
    EXPECT_FALSE(zero.load());
    // Two bytes cannot hold the 4-byte id that sorting needs.
    QdbRecordTable no_id(new DataFileImage("r.dat", false), 2, true);
    EXPECT_FALSE(no_id.load());
    // The 32 bytes of payload hold no whole record of 64.
    QdbRecordTable larger(new DataFileImage("r.dat", false), 64, false);
    EXPECT_TRUE(larger.load());  // a table of no whole records is loaded and empty
    EXPECT_EQ(larger.count(), 0u);
}

}  // namespace
