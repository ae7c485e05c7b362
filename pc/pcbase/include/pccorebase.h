#pragma once

// Everything the PC components take from the common library.
#include "ipaddresswidget.h"
#include "serversettingsocket.h"
#include "vappconfig.h"
#include "vcorefunctions.h"
#include "vdata.h"
#include "vl/pc/pcnodeplugin.h"
#include "vlist.h"
#include "vnode.h"
#include "vnotify.h"
#include "vproxywidget.h"
#include "vtranslation.h"
#include "vxmldataaccess.h"
