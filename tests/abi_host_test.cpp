// A host compiled apart from the library: it does not include the library's header, declares
// its own copy of the interface by slot order, builds records as raw bytes at the documented
// offsets and calls every slot through the vtable, as a radar host built with another compiler
// would.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace host {

constexpr int report_size = 632;
constexpr int track_size = 684;
constexpr int row_size = 10 * track_size;
constexpr int beam_size = 24;
constexpr int para_size = 1088;

struct alignas(4) HostPara {
  unsigned char bytes[para_size];
};
struct HostTarget {
  int words[5];
};
static_assert(sizeof(HostPara) == para_size, "host's RadarPara");
static_assert(sizeof(HostTarget) == 20, "host's Target_direct_tracking");

class HostVelmora {
 public:
  virtual int data_preprocess(void* reports) = 0;
  virtual int track_process(
      void* rows, int* rowCount, int* deletedIds, int* deletedCount, int mode) = 0;
  virtual void Beam_Ctrl(void* beam, void* rows, int* rowCount) = 0;
  virtual int direct_tracking_process(HostTarget, void*, void*, int*, int*, int*, void*) = 0;
  virtual int track_clear_all() = 0;
  virtual int track_delete(int count, int* ids) = 0;
  virtual int tracking_start(int id) = 0;
  virtual int tracking_point(float) = 0;
  virtual int track_process_parameters_initial(HostPara) = 0;
  virtual int track_process_parameters_modify(HostPara) = 0;

 protected:
  ~HostVelmora() = default;
};

}  // namespace host

using namespace host;

// The library's factory, declared from the host's side: same class name, same member names.
class Data_Process_Factory {
 public:
  static HostVelmora* p;
  static HostVelmora* GetB();
  static void Destroy();
};

namespace {

template <typename T>
void put(std::vector<unsigned char>& buffer, size_t offset, T value) {
  std::memcpy(buffer.data() + offset, &value, sizeof value);
}
template <typename T>
T get(const std::vector<unsigned char>& buffer, size_t offset) {
  T value;
  std::memcpy(&value, buffer.data() + offset, sizeof value);
  return value;
}

// A batch of reports with the header fields on the first one.
std::vector<unsigned char> batch(int count, int type, int cycle_counter) {
  std::vector<unsigned char> reports(static_cast<size_t>(count > 0 ? count : 1) * report_size);
  put<int>(reports, 44, cycle_counter);
  put<int>(reports, 60, count);
  put<int>(reports, 76, type);
  for (int i = 0; i < count; ++i) {
    const size_t base = static_cast<size_t>(i) * report_size;
    put<float>(reports, base + 0, 20000.0f + 1000.0f * static_cast<float>(i));  // range
    put<float>(reports, base + 4, 30.0f);                                       // azimuth
    put<int>(reports, base + 52, 100);                                          // prt
  }
  return reports;
}

class AbiHost : public testing::Test {
 protected:
  void SetUp() override {
    lib = Data_Process_Factory::GetB();
    HostPara para{};
    put_para(para, 1048, 3);  // confirm_plot_count
    ASSERT_EQ(lib->track_process_parameters_initial(para), 0);
  }
  void TearDown() override { Data_Process_Factory::Destroy(); }

  static void put_para(HostPara& para, size_t offset, int value) {
    std::memcpy(para.bytes + offset, &value, sizeof value);
  }

  HostVelmora* lib = nullptr;
  std::vector<unsigned char> rows = std::vector<unsigned char>(32 * row_size, 0xAB);
  int rowCount = 77;
  int deleted[32] = {};
  int deletedCount = 88;
};

TEST_F(AbiHost, FactoryHandsOutOneProcessorUntilDestroyed) {
  EXPECT_EQ(Data_Process_Factory::GetB(), lib);
  EXPECT_EQ(Data_Process_Factory::p, lib);
  Data_Process_Factory::Destroy();
  EXPECT_EQ(Data_Process_Factory::p, nullptr);
  Data_Process_Factory::Destroy();  // no processor: nothing happens
  EXPECT_EQ(Data_Process_Factory::p, nullptr);

  lib = Data_Process_Factory::GetB();
  ASSERT_NE(lib, nullptr);
  // A fresh processor has no tracks: a search cycle writes no row and deletes nothing.
  std::vector<unsigned char> reports = batch(0, 0, 16);
  ASSERT_EQ(lib->data_preprocess(reports.data()), 1);
  lib->track_process(rows.data(), &rowCount, deleted, &deletedCount, 1);
  EXPECT_EQ(rowCount, 0);
  EXPECT_EQ(deletedCount, 0);
}

TEST_F(AbiHost, ReportHeaderFieldsAreReadAtTheirOffsets) {
  struct Case {
    int type, counter, mode;
  };
  const Case cases[] = {{0, 16, 1}, {0, 3, 2}, {1, 16, 3}, {2, 16, 0}, {-1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type=" << c.type << " counter=" << c.counter);
    std::vector<unsigned char> reports = batch(3, c.type, c.counter);
    EXPECT_EQ(lib->data_preprocess(reports.data()), c.mode);
  }
}

TEST_F(AbiHost, EverySlotAnswersThroughTheVtable) {
  std::vector<unsigned char> reports = batch(2, 0, 5);
  EXPECT_EQ(lib->data_preprocess(reports.data()), 2);
  EXPECT_EQ(lib->track_process(rows.data(), &rowCount, deleted, &deletedCount, 2), 1);
  EXPECT_EQ(rowCount, 77);  // a merge writes nothing
  EXPECT_EQ(deletedCount, 88);
  EXPECT_EQ(lib->track_process(rows.data(), &rowCount, deleted, &deletedCount, 1), 1);
  EXPECT_EQ(rowCount, 0);
  EXPECT_EQ(deletedCount, 0);

  std::vector<unsigned char> beam(beam_size, 0);
  put<int>(beam, 0, 9);
  lib->Beam_Ctrl(beam.data(), rows.data(), &rowCount);
  EXPECT_EQ(get<int>(beam, 0), 0);  // nothing requested: valid 0

  int ids[2] = {4, 5};
  EXPECT_EQ(lib->track_delete(2, ids), 0);
  EXPECT_EQ(lib->tracking_start(4), 0);
  HostPara para{};
  EXPECT_EQ(lib->track_process_parameters_modify(para), 0);
  EXPECT_EQ(lib->track_process(rows.data(), &rowCount, deleted, &deletedCount, 3), 1);
  EXPECT_EQ(rowCount, 0);
}

TEST_F(AbiHost, UnimplementedSlotsAnswerZeroAndTouchNothing) {
  std::vector<unsigned char> reports = batch(2, 0, 5);
  const std::vector<unsigned char> reports_before = reports;
  const std::vector<unsigned char> rows_before = rows;
  std::vector<unsigned char> beam(beam_size, 0x5C);
  const std::vector<unsigned char> beam_before = beam;
  HostTarget target{{1, 2, 3, 4, 5}};
  EXPECT_EQ(lib->direct_tracking_process(target, reports.data(), rows.data(), &rowCount, deleted,
                                         &deletedCount, beam.data()),
            0);
  EXPECT_EQ(lib->track_clear_all(), 0);
  EXPECT_EQ(lib->tracking_point(1.5f), 0);
  EXPECT_EQ(reports, reports_before);
  EXPECT_EQ(rows, rows_before);
  EXPECT_EQ(beam, beam_before);
  EXPECT_EQ(rowCount, 77);
  EXPECT_EQ(deletedCount, 88);
  // Nothing was filed by slot 3: a merge and a cycle over an empty plot list report nothing.
  EXPECT_EQ(lib->track_process(rows.data(), &rowCount, deleted, &deletedCount, 1), 1);
  EXPECT_EQ(rowCount, 0);
}

}  // namespace
