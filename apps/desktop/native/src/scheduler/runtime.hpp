// The process's multi-threaded task runtime, created on first use and kept until exit.
#pragma once

#include <boost/asio/any_io_executor.hpp>

namespace velmora::scheduler {

boost::asio::any_io_executor runtime_executor();

}  // namespace velmora::scheduler
