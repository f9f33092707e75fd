// DataList.cpp - image look-up of the data list.
#include "sdk/lib/DataList.h"
