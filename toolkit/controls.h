#pragma once

// The controls a layout description can create.

#include "button.h"
#include "memo.h"
#include "scrollbar.h"
#include "timer.h"
