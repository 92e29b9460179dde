#include "interface/velmora.h"
#include "processor/data_process.h"

Velmora* Data_Process_Factory::p = nullptr;

Velmora* Data_Process_Factory::GetB() {
  // If the allocation fails, p stays null and std::bad_alloc reaches the host.
  if (p == nullptr) p = new velmora::Data_Process();
  return p;
}

void Data_Process_Factory::Destroy() {
  if (p == nullptr) return;
  delete static_cast<velmora::Data_Process*>(p);
  p = nullptr;
}
