#!/usr/bin/perl
# Writes a dBASE IV (0x8B) table with memos using Perl XBase.
use strict;
use warnings;
use XBase;

my $table = XBase->create(
  name => $ARGV[0], version => 0x8b,
  field_names => ["NAME", "AGE", "JOINED", "ACTIVE", "NOTES"],
  field_types => ["C", "N", "D", "L", "M"],
  field_lengths => [20, 3, 8, 1, 10],
  field_decimals => [0, 0, 0, 0, 0]) or die XBase->errstr;
$table->set_record(0, "Ann Archer", 34, "20200131", 1, "First memo") or die $table->errstr;
$table->set_record(1, "Zo\xEB", 7, undef, 0, undef) or die $table->errstr;
$table->set_record(2, "Carla Nu\xF1ez", 120, "19991231", undef, "long memo " . ("x" x 1200) . " end")
  or die $table->errstr;
$table->delete_record(1) or die $table->errstr;
$table->close;
