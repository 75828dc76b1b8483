#include "instrument/instrumentlink.h"
