#include "firmware/hexfile.h"
