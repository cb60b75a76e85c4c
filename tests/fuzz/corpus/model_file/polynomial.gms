<?xml version="1.0" encoding="UTF-8"?>
<geometricModel>
	<title>Polynomial</title>
	<kind>polynomial</kind>
	<mapUnits>meters</mapUnits>
	<projection>
		<name>UTM</name>
		<spheroid>WGS 84</spheroid>
		<datum>WGS 84</datum>
		<wkt></wkt>
	</projection>
	<polynomial>
		<order>1</order>
		<forward>
			<offsetX>500123.5</offsetX>
			<offsetY>5600456.25</offsetY>
			<scale>4321.5</scale>
			<x>1 2 3</x>
			<y>4 5 6</y>
		</forward>
		<reverse>
			<offsetX>500123.5</offsetX>
			<offsetY>5600456.25</offsetY>
			<scale>4321.5</scale>
			<x>1 2 3</x>
			<y>4 5 6</y>
		</reverse>
	</polynomial>
</geometricModel>
