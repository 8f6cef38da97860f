#pragma once
// The .dbx store format reader: store kinds and files, the index tree, the records, the record
// lists with the folder hierarchy and message threading, and the parsers.
#include "store/dbxfile.h"
#include "store/dbxlists.h"
#include "store/dbxparser.h"
#include "store/dbxrecords.h"
#include "store/dbxtoc.h"
