#!/usr/bin/env bash
# A finding of shellcheck's: the lint tests run it on this file and must fail.
folder=$1
rm -rf $folder/cache
